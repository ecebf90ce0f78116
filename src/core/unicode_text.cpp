#include "core/unicode_text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

std::string to_valid_utf8(std::string_view bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

bool is_unicode_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t next_code_point(std::string_view s, size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : extra == 1 ? (b & 0x1F) : b;
  ++pos;
  for (int i = 0; i < extra && pos < s.size(); ++i, ++pos) cp = (cp << 6) | (static_cast<unsigned char>(s[pos]) & 0x3F);
  return cp;
}

namespace {
// Length of the white-space character at `pos`, or 0 when the bytes there are not a white-space
// character. Every non-ASCII space is a complete two- or three-byte sequence led by C2, E1, E2 or E3;
// a lead byte without its continuation bytes is ordinary text.
size_t white_space_len(std::string_view s, size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  size_t len = b == 0xC2 ? 2 : (b == 0xE1 || b == 0xE2 || b == 0xE3) ? 3 : 0;
  if (len == 0 || pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 0;
  size_t p = pos;
  return is_unicode_white_space(next_code_point(s, p)) ? len : 0;
}

// Length of the white-space character that ends right before `end`, or 0 when there is none.
size_t white_space_len_before(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len)
    if (white_space_len(s, end - len) == len) return len;
  return 0;
}

inline bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Length of the white-space character at `pos`, with ASCII text decided in line.
inline size_t white_space_len_fast(std::string_view s, size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
  return white_space_len(s, pos);
}

template <class F>
void for_each_word(std::string_view s, F&& f) {
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t ws = white_space_len_fast(s, i);
    if (ws) {
      if (start != std::string_view::npos) f(s.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) f(s.substr(start));
}
}  // namespace

std::string_view trim_leading_white_space(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t ws = white_space_len_fast(s, b);
    if (!ws) break;
    b += ws;
  }
  return s.substr(b);
}

std::string_view trim_white_space(std::string_view s) {
  s = trim_leading_white_space(s);
  size_t e = s.size();
  for (;;) {
    if (e > 0 && static_cast<unsigned char>(s[e - 1]) < 0x80) {
      if (!is_ascii_white_space(static_cast<unsigned char>(s[e - 1]))) break;
      --e;
    } else if (size_t ws = white_space_len_before(s, e)) {
      e -= ws;
    } else {
      break;
    }
  }
  return s.substr(0, e);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  for_each_word(s, [&](std::string_view w) { out.push_back(w); });
  return out;
}

std::string_view first_word(std::string_view s) {
  s = trim_leading_white_space(s);
  size_t end = 0;
  while (end < s.size() && !white_space_len_fast(s, end)) ++end;
  return s.substr(0, end);
}

uint64_t count_words(std::string_view s) {
  uint64_t n = 0;
  for_each_word(s, [&](std::string_view) { ++n; });
  return n;
}

std::string collapse_whitespace(std::string_view s) {
  std::string out(s);
  collapse_whitespace_in_place(out);
  return out;
}

void collapse_whitespace_in_place(std::string& s) {
  // Words only move towards the start, so the text is rewritten where it stands, byte by byte.
  char* p = s.data();
  size_t n = s.size(), write = 0, i = 0;
  bool blank_due = false;  // white space seen after a word
  while (i < n) {
    auto b = static_cast<unsigned char>(p[i]);
    size_t ws = b < 0x80 ? (is_ascii_white_space(b) ? 1 : 0) : white_space_len(s, i);
    if (ws) {
      blank_due = write > 0;
      i += ws;
      continue;
    }
    if (blank_due) {
      p[write++] = ' ';
      blank_due = false;
    }
    p[write++] = p[i++];
  }
  s.resize(write);
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, then eight.
    if (i + 16 <= n && !_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) {
      i += 16;
      continue;
    }
#endif
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_sequence_length(s, i);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string_view utf8_prefix_bytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Look back (at most three bytes) for the lead byte of the character that holds byte `max_bytes`.
  for (size_t back = 1; back <= 3 && back <= max_bytes; ++back) {
    auto b = static_cast<unsigned char>(s[max_bytes - back]);
    if ((b & 0xC0) == 0x80) continue;
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > back && (static_cast<unsigned char>(s[max_bytes]) & 0xC0) == 0x80) return s.substr(0, max_bytes - back);
    break;
  }
  return s.substr(0, max_bytes);
}

std::string_view utf8_prefix_chars(std::string_view s, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < s.size(); ++n) next_code_point(s, pos);
  return s.substr(0, std::min(pos, s.size()));
}

}  // namespace core
