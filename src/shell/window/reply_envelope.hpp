#pragma once
// The window transport's answer to one call, as JSON text: {"ok":true,"value":<value>} or
// {"ok":false,"error":"<text>"}. Invalid UTF-8 in a value or an error is replaced, never thrown.
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace shell {

// Written into `out` (cleared first, its room kept), without copying the value into an envelope object.
void write_reply_envelope(const core::Result<core::json>& r, std::string& out);

// The envelope of a successful answer whose value is already JSON text (compact, valid UTF-8).
std::string reply_envelope_around(const std::string& value_text);

}  // namespace shell
