/*
 * Builds the reply text by writing a fixed prefix and appending the dumped value or error text, so
 * no envelope object is ever built. Example: the value 3 gives {"ok":true,"value":3}.
 */
#include "shell/window/reply_envelope.hpp"

namespace shell {
namespace {
constexpr char kOkPrefix[] = R"({"ok":true,"value":)";
constexpr char kErrorPrefix[] = R"({"ok":false,"error":)";
}  // namespace

void write_reply_envelope(const core::Result<core::json>& r, std::string& out) {
  using core::json;
  // Compact output (indent -1), non-ASCII kept as UTF-8, invalid bytes replaced.
  auto text = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  if (r.ok()) {
    out.assign(kOkPrefix);
    out += text(r.value());
  } else {
    out.assign(kErrorPrefix);
    out += text(json(r.error()));
  }
  out += '}';
}

std::string reply_envelope_around(const std::string& value_text) {
  std::string out;
  // sizeof counts the prefix's terminator, which leaves one byte spare.
  out.reserve(sizeof kOkPrefix + value_text.size() + 1);
  out.append(kOkPrefix).append(value_text) += '}';
  return out;
}

}  // namespace shell
