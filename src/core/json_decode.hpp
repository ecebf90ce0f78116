#pragma once
// Strict decoding of JSON values into typed values, with the reader messages the interface shows:
// "invalid type: string \"5\", expected u32", "missing field `role`", "... expected struct ChatMessage".
#include "core/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace core {

// While one lives on a thread, that thread's decode and strict-parse errors quote nothing of the text
// read: a value is named by its kind alone ("string"), a failing member by its name ("... in field
// `expires_in`"), a syntax error by its place. For answers that may echo a secret back.
class ValuesWithheld {
 public:
  ValuesWithheld();
  ~ValuesWithheld();
  ValuesWithheld(const ValuesWithheld&) = delete;
  ValuesWithheld& operator=(const ValuesWithheld&) = delete;
  static bool active();

 private:
  bool outer_;
};

// How the reader names an unexpected value: "null", "string \"x\"", "integer `5`", "map", ... (only
// the kind while values are withheld).
std::string describe_json_value(const json& v);
Error invalid_type(const json& v, const std::string& expected);
Error invalid_value(const json& v, const std::string& expected);

template <class T, class = void>
struct Decoder {
  // Records provide `static core::Result<T> decode(const core::json&)`.
  static Result<T> decode(const json& v) { return T::decode(v); }
};

template <class T>
Result<T> decode_json(const json& v) { return Decoder<T>::decode(v); }

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const json& v);
};
template <>
struct Decoder<bool> {
  static Result<bool> decode(const json& v);
};
template <>
struct Decoder<uint32_t> {
  static Result<uint32_t> decode(const json& v);
};
template <>
struct Decoder<int32_t> {
  static Result<int32_t> decode(const json& v);
};
template <>
struct Decoder<uint64_t> {
  static Result<uint64_t> decode(const json& v);
};
template <>
struct Decoder<int64_t> {
  static Result<int64_t> decode(const json& v);
};
template <>
struct Decoder<double> {
  static Result<double> decode(const json& v);
};
template <>
struct Decoder<json> {
  static Result<json> decode(const json& v) { return v; }
};

template <class T>
struct Decoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = decode_json<T>(v);
    if (!r.ok()) return std::move(r).take_error();
    return std::optional<T>{std::move(r).value()};
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const json& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = decode_json<T>(item);
      if (!r.ok()) return std::move(r).take_error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

template <class T>
struct Decoder<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const json& v) {
    if (!v.is_object()) return invalid_type(v, "a map");
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto r = decode_json<T>(it.value());
      if (!r.ok()) return std::move(r).take_error();
      out.emplace(it.key(), std::move(r).value());
    }
    return out;
  }
};

// Reads the members of one record. The first failure sticks; finish() reports it.
//   RecordReader r(v, "ChatMessage");
//   r.field("role", m.role); r.field("content", m.content);
//   return r.finish(std::move(m));
class RecordReader {
 public:
  RecordReader(const json& v, std::string record_name);

  template <class T>
  void field(const char* key, T& out) {
    if (failed_) return;
    const json* member = find(key);
    if (!member) {
      if constexpr (is_optional<T>::value) {
        out.reset();
      } else {
        fail(Error{fmt_missing(key)});
      }
      return;
    }
    auto r = decode_json<T>(*member);
    if (!r.ok()) return fail(in_field(key, std::move(r).take_error()));
    out = std::move(r).value();
  }

  // A member that may be absent and then keeps `out` as it was (a default).
  template <class T>
  void field_or(const char* key, T& out) {
    if (failed_) return;
    const json* member = find(key);
    if (!member) return;
    auto r = decode_json<T>(*member);
    if (!r.ok()) return fail(in_field(key, std::move(r).take_error()));
    out = std::move(r).value();
  }

  template <class T>
  Result<T> finish(T value) {
    if (failed_) return error_;
    return value;
  }

  bool failed() const { return failed_; }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  const json* find(const char* key) const;
  void fail(Error e) {
    failed_ = true;
    error_ = std::move(e);
  }
  static std::string fmt_missing(const char* key);
  // The member's failure, named by the member while values are withheld.
  static Error in_field(const char* key, Error e);

  const json& v_;
  bool failed_ = false;
  Error error_;
};

}  // namespace core
