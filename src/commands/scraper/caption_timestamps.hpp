#pragma once
// Timestamp-like numbers in caption text (clock times, seconds with milliseconds, cue arrows) replaced
// by blanks, and the byte checks that let text without them through untouched. Pure functions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace commands {

std::string strip_timestamps(std::string_view text);
// Timestamp-like numbers replaced by blanks, then white space collapsed.
void strip_timestamps_in_place(std::string& s);
// The timestamp-like numbers of `s` replaced by blanks, the quick way when it can.
// Every match is at least three characters long and becomes one blank, so the text keeps its length
// only when nothing matched.
void replace_timestamps(std::string& s);

namespace caption_bytes {

inline bool is_ascii_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// What a byte may start, for the checks that let clean text through untouched.
enum ByteKind : uint8_t {
  kPlain = 0,
  kBlank = 1,          // ' '
  kOtherSpace = 2,     // \t \n \v \f \r
  kMark = 4,           // ':' '.' '-': part of every timestamp-like match
  kBracket = 8,        // '[' ']': annotations
  kUnicodeSpace = 16,  // the lead bytes of every non-ASCII white-space character
};

inline constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  kinds[' '] = kBlank;
  for (int c = 0x09; c <= 0x0D; ++c) kinds[c] = kOtherSpace;
  kinds[':'] = kinds['.'] = kinds['-'] = kMark;
  kinds['['] = kinds[']'] = kBracket;
  kinds[0xC2] = kinds[0xE1] = kinds[0xE2] = kinds[0xE3] = kUnicodeSpace;
  return kinds;
}();

// Whether the text holds no byte of the kinds in `stop` and its blanks are single ones between
// words; a false answer only means the text needs the full treatment.
bool is_settled(std::string_view s, uint8_t stop);

}  // namespace caption_bytes
}  // namespace commands
