#pragma once
// Markup in caption text taken out: HTML entities decoded, tags taken as blanks, and with them the
// timestamp-like numbers and extra white space. Pure functions.
#include <algorithm>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace commands {

std::string decode_html_entities(std::string_view text);
std::string strip_tags(std::string_view text);
// strip_tags of `text` in `out` (its room is kept for the next one).
void strip_tags_into(std::string_view text, std::string& out);
// strip_tags of `text` appended to `out`, after a blank when both are non-empty.
void append_stripped_tags(std::string_view text, std::string& out);

// The first `c` in s[from, size), or npos. Caption searches are short (a line, a caption, a tag), so
// the first bytes are looked at in place before a library call takes over; inline, since every
// caption line of every format is found with it.
inline size_t find_char(std::string_view s, size_t from, char c) {
  size_t at = from, n = s.size();
#if defined(__SSE2__)
  for (size_t stop = std::min(n, from + 128); at + 16 <= stop; at += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    if (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))))
      return at + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  return s.find(c, at);
}

}  // namespace commands
