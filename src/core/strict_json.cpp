#include "core/strict_json.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

namespace {
// Builds the value from the reader's events like the library's own builder, and stops at the first
// member whose name its object already holds. The duplicate is found by the same lookup that adds
// the member, so reading strictly costs no more than reading leniently.
class StrictBuilder {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open_.push_back(place(json::object()));
    return true;
  }
  bool key(std::string& name) {
    auto [member, added] = open_.back()->emplace(name, nullptr);
    if (!added) {
      error_ = ValuesWithheld::active() ? std::string("duplicate field") : fmt::format("duplicate field `{}`", name);
      return false;
    }
    member_ = &member.value();
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& e) {
    // The library's text quotes what it read last.
    error_ = ValuesWithheld::active() ? fmt::format("syntax error at byte {}", position) : std::string(e.what());
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  template <class V>
  bool put(V&& v) {
    place(json(std::forward<V>(v)));
    return true;
  }
  // Where the value goes: the root, the end of the open array, or the member just named.
  json* place(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(v));
      return &container.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  json& root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
  std::optional<std::string> error_;
};

// ---- Large texts (a call's arguments of megabytes, such as a mix's samples as base64) ----
// The library's reader takes every character of a string through its lexer one at a time (around
// 100 MB/s); simdjson reads strings at gigabytes per second. From this size on a text is first read
// by simdjson and built into the same value the library would build (non-negative integers unsigned,
// negative ones signed, members in text order). Anything simdjson refuses, and a key given twice, go
// the general way, which gives the answer and its error text.
constexpr size_t kFastReadFrom = size_t{1} << 20;

bool build_from(simdjson::dom::element e, json& out) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      out = json::array();
      const simdjson::dom::array items = e.get_array().value_unsafe();
      for (simdjson::dom::element item : items) {
        out.push_back(nullptr);
        if (!build_from(item, out.back())) return false;
      }
      return true;
    }
    case element_type::OBJECT: {
      out = json::object();
      const simdjson::dom::object fields = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : fields) {
        auto [member, added] = out.emplace(std::string(field.key), nullptr);
        if (!added) return false;
        if (!build_from(field.value, member.value())) return false;
      }
      return true;
    }
    case element_type::INT64: {
      const int64_t v = e.get_int64().value_unsafe();
      if (v >= 0) out = static_cast<uint64_t>(v);
      else out = v;
      return true;
    }
    case element_type::UINT64:
      out = e.get_uint64().value_unsafe();
      return true;
    case element_type::DOUBLE:
      out = e.get_double().value_unsafe();
      return true;
    case element_type::STRING:
      out = std::string(e.get_string().value_unsafe());
      return true;
    case element_type::BOOL:
      out = e.get_bool().value_unsafe();
      return true;
    case element_type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

std::optional<json> read_large(std::string_view text) {
  simdjson::dom::parser parser;  // one per text: its buffers are as large as the text
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  json out;
  if (!build_from(root, out)) return std::nullopt;
  return out;
}
}  // namespace

Result<json> parse_json_strict(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the text, so whatever follows one would go unread.
  if (size_t at = text.find('\0'); at != std::string_view::npos)
    return Error{fmt::format("parse error at byte {}: a NUL byte, which no JSON text holds", at + 1)};
  if (text.size() >= kFastReadFrom) {
    if (auto fast = read_large(text)) return std::move(*fast);
  }
  json out;
  StrictBuilder builder(out);
  bool read = false;
  try {
    read = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true,
                           /*ignore_comments=*/false);
  } catch (const json::exception& e) {
    return Error{ValuesWithheld::active() ? std::string("syntax error") : std::string(e.what())};
  }
  if (!read) return Error{builder.error().value_or("syntax error")};
  return out;
}

size_t json_nesting_depth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace core
