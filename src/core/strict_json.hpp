#pragma once
// Strict reading of JSON from outside services: the whole text is one value (white space around it
// allowed, nothing else after it, no NUL byte anywhere) and an object that names a member twice is
// refused, where a plain reader would silently keep one of the two.
#include <string_view>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace core {

// Errors: the reader's message, e.g. "duplicate field `title`" or the syntax error with its position
// (while values are withheld, json_decode.hpp: "duplicate field", "syntax error at byte 9").
Result<json> parse_json_strict(std::string_view text);

// How deeply the arrays and objects of a JSON text nest (0 for a scalar), counted over the text
// without parsing it, so that a value too deep to handle can be refused before anything recurses
// into it. Brackets inside strings do not count.
size_t json_nesting_depth(std::string_view text);

// Parses strictly, then decodes into T with the record rules of json_decode.hpp.
template <class T>
Result<T> decode_json_strict(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  return decode_json<T>(*parsed);
}

}  // namespace core
