#pragma once
// One GET on the backend's YouTube relay, read into a record, failing with the caller's texts:
// "{send_context}: {client's text}" when no answer came, the YouTube relay's error text for a status
// outside 200..299, and "{parse_context}: {...}" when the body did not arrive whole or is not the record.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/backend_api.hpp"
#include "core/backend_error_messages.hpp"

namespace commands {

template <class T>
core::Result<T> get_youtube_relay_record(const std::string& url, std::string_view token, const char* send_context,
                                         const char* parse_context) {
  QV_TRY(answer, core::backend_get(url, token).context(send_context));
  if (!answer.success()) return core::err(core::backend_error_message(answer.status, answer.error_body()));
  return core::read_backend_record<T>(answer).context(parse_context);
}

}  // namespace commands
