/*
 * Percent-encodes bytes for URL path segments and form bodies, and decodes %XX escapes.
 * percent_encode keeps only the RFC 3986 unreserved set, while form encoding keeps "*" instead of
 * "~" and writes a blank as "+". form_urlencode appends every name and value into one string
 * through form_encode_into.
 */
#include "core/url.hpp"

namespace core {

std::string percent_encode(std::string_view s) {
  // The high nibble picks the first digit and the low nibble the second, so the byte 0x2F ("/")
  // becomes "%2F", always in upper case.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> path_segment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  return percent_encode(id);
}

std::string percent_decode(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands: "%4" at the end and "%zz" both
    // pass through unchanged. Decoded bytes are not checked, so "%00" yields a NUL byte.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = val(s[i + 1]), lo = val(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

namespace {
void form_encode_into(std::string& out, std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}
}  // namespace

std::string form_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  form_encode_into(out, s);
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // The "&" goes before every pair but the first, and a pair with an empty value still writes
    // "=": {{"a",""},{"b","1"}} gives "a=&b=1".
    if (!out.empty()) out += '&';
    form_encode_into(out, name);
    out += '=';
    form_encode_into(out, value);
  }
  return out;
}

}  // namespace core
