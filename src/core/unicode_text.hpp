#pragma once
// Text helpers over UTF-8 that follow Unicode rules: lossy decoding of outside bytes, white space
// (the Unicode White_Space property, not only ASCII blanks), trimming, splitting and counting words.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The bytes as valid UTF-8: every invalid sequence becomes U+FFFD. Never fails.
std::string to_valid_utf8(std::string_view bytes);

bool is_unicode_white_space(char32_t cp);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t next_code_point(std::string_view s, size_t& pos);

// Removes Unicode white space at both ends. Bytes that are not part of a valid UTF-8 sequence are
// ordinary text: never white space, never dropped.
std::string_view trim_white_space(std::string_view s);

// Removes Unicode white space at the start only.
std::string_view trim_leading_white_space(std::string_view s);

// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view s);

// The first of those runs, or an empty view when there is none.
std::string_view first_word(std::string_view s);

// Number of maximal runs of non-white-space characters.
uint64_t count_words(std::string_view s);

// The runs of split_white_space joined with one blank (no white space at either end).
std::string collapse_whitespace(std::string_view s);
void collapse_whitespace_in_place(std::string& s);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Length of the well-formed UTF-8 sequence that starts at `i` (1 for an ASCII byte), or 0 when the
// bytes there are not one, as is_valid_utf8 judges.
inline size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;        // no overlong forms
    else if (b == 0xED) hi = 0x9F;   // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    else if (b == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  auto second = static_cast<unsigned char>(s[i + 1]);
  if (second < lo || second > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return len;
}

// The longest start of `s` of at most `max_bytes` bytes that ends on a character boundary: when the
// cut would fall inside a multi-byte character, that character is left out. A text of `max_bytes`
// bytes or fewer comes back whole. A byte that belongs to no valid sequence counts as one character.
std::string_view utf8_prefix_bytes(std::string_view s, size_t max_bytes);

// At most the first `max_chars` characters (code points) of UTF-8 text; a character is never split.
std::string_view utf8_prefix_chars(std::string_view s, size_t max_chars);

}  // namespace core
