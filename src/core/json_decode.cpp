/*
 * Decodes JSON values into typed results, and builds error texts of the form "invalid type: ...,
 * expected ..." or "invalid value: ..., expected ...". Each decoder checks the value's kind, and
 * for integers its range, before converting. describe_json_value names the offending value inside
 * the message. While a ValuesWithheld guard lives on the current thread, the message names only
 * the value's kind, never its content.
 */
#include "core/json_decode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace core {

namespace {
// Per thread, so a guard on one thread never hides or shows values in another thread's messages.
thread_local bool t_values_withheld = false;

// Kind names only, used while values are withheld; signed and unsigned both read "integer".
std::string json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "floating point";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unknown value";
  }
}
}  // namespace

// Saves the enclosing guard's flag and restores it on destruction, so nested guards unwind to the
// outer state.
ValuesWithheld::ValuesWithheld() : outer_(t_values_withheld) { t_values_withheld = true; }
ValuesWithheld::~ValuesWithheld() { t_values_withheld = outer_; }
bool ValuesWithheld::active() { return t_values_withheld; }

std::string describe_json_value(const json& v) {
  if (t_values_withheld) return json_kind(v);
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float: {
      double d = v.get<double>();
      // Whole numbers keep one decimal, so 3.0 reads "floating point `3.0`" rather than "3"; from
      // 1e16 up the default shortest form is used instead.
      if (std::floor(d) == d && std::fabs(d) < 1e16) return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    // Dumping the text as a JSON string quotes it and escapes quotes and control characters inside
    // it.
    case json::value_t::string: return fmt::format("string {}", json(v.get<std::string>()).dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unknown value";
  }
}

Error invalid_type(const json& v, const std::string& expected) {
  return Error{fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected)};
}

Error invalid_value(const json& v, const std::string& expected) {
  return Error{fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected)};
}

Result<std::string> Decoder<std::string>::decode(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> Decoder<bool>::decode(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

namespace {
template <class T>
Result<T> decode_integer(const json& v, const char* name) {
  // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
  // values. For u32, 4294967296 fails as an invalid value.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // A negative number for an unsigned target, such as -1 as u32, is an invalid value, not an
    // invalid type.
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return invalid_value(v, name);
      if (static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return invalid_value(v, name);
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return invalid_value(v, name);
    }
    return static_cast<T>(i);
  }
  // Floats such as 3.0, and every non-number, fail as an invalid type.
  return invalid_type(v, name);
}
}  // namespace

Result<uint32_t> Decoder<uint32_t>::decode(const json& v) { return decode_integer<uint32_t>(v, "u32"); }
Result<int32_t> Decoder<int32_t>::decode(const json& v) { return decode_integer<int32_t>(v, "i32"); }
Result<uint64_t> Decoder<uint64_t>::decode(const json& v) { return decode_integer<uint64_t>(v, "u64"); }
Result<int64_t> Decoder<int64_t>::decode(const json& v) { return decode_integer<int64_t>(v, "i64"); }

Result<double> Decoder<double>::decode(const json& v) {
  // Any JSON number is accepted, integers included, so 7 decodes as 7.0.
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

RecordReader::RecordReader(const json& v, std::string record_name) : v_(v) {
  // A non-object is handed to fail() as an invalid type naming the struct, e.g. "expected struct
  // Config".
  if (!v.is_object()) fail(invalid_type(v, "struct " + record_name));
}

const json* RecordReader::find(const char* key) const {
  auto it = v_.find(key);
  // Null when the key is absent.
  if (it == v_.end()) return nullptr;
  return &*it;
}

std::string RecordReader::fmt_missing(const char* key) { return fmt::format("missing field `{}`", key); }

Error RecordReader::in_field(const char* key, Error e) {
  if (t_values_withheld) e.message += fmt::format(" in field `{}`", key);
  return e;
}

}  // namespace core
