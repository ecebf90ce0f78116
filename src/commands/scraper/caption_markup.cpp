#include "commands/scraper/caption_markup.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "commands/scraper/caption_timestamps.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace {
// The character an entity after an '&' stands for (`rest` starts right after it, or after "&amp;"),
// with the entity's length in `len`; 0 when none of the kinds starts there.
inline char entity_at(std::string_view rest, size_t& len) {
  auto is = [&](std::string_view tail) {  // compared in place: the tails are a few bytes
    if (rest.size() < tail.size()) return false;
    for (size_t i = 1; i < tail.size(); ++i)
      if (rest[i] != tail[i]) return false;
    return true;
  };
  switch (rest.empty() ? '\0' : rest[0]) {
    case 'l': return is("lt;") ? (len = 3, '<') : 0;
    case 'g': return is("gt;") ? (len = 3, '>') : 0;
    case 'q': return is("quot;") ? (len = 5, '"') : 0;
    case '#': return is("#39;") ? (len = 4, '\'') : 0;
    case 'a': return is("apos;") ? (len = 5, '\'') : 0;
    default: return 0;
  }
}

// The character the '&' at `amp` decodes to, and where the text goes on after it. The entities are
// undone one kind after the other, "&amp;" first, so "&amp;lt;" ends as "<": one pass does the same,
// since only "&amp;" leaves an '&' behind that a later kind can start from.
inline char decode_entity(std::string_view text, size_t amp, size_t& next) {
  size_t j = amp + 1;
  if (j + 4 <= text.size() && text[j] == 'a' && text[j + 1] == 'm' && text[j + 2] == 'p' && text[j + 3] == ';') j += 4;
  size_t len = 0;
  char decoded = entity_at(text.substr(j), len);
  next = j + len;
  return decoded ? decoded : '&';
}

// Appends the text with the entities decoded.
void append_decoded_entities(std::string_view text, std::string& out) {
  size_t i = 0, n = text.size();
  out.reserve(out.size() + n);
  while (i < n) {
    const void* hit = std::memchr(text.data() + i, '&', n - i);
    size_t amp = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
    out.append(text.data() + i, amp - i);
    if (amp == n) break;
    out += decode_entity(text, amp, i);
  }
}

// Length of the non-ASCII white-space character at `i` of well-formed UTF-8, or 0.
size_t unicode_space_len(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
  size_t p = i;
  return core::is_unicode_white_space(core::next_code_point(s, p)) ? p - i : 0;
}

#if defined(__SSE2__)
// Where '>', '&' or a non-ASCII byte stands among sixteen bytes, one bit each.
inline unsigned tag_stops(__m128i v) {
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
}
#endif

// The first '>', '&' or non-ASCII byte of p[from, n); n when none. Inline: every tag is ended with it.
inline size_t find_tag_stop(const char* p, size_t from, size_t n) {
#if defined(__SSE2__)
  for (; from + 16 <= n; from += 16)
    if (unsigned hits = tag_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from))))
      return from + static_cast<size_t>(__builtin_ctz(hits));
  // The last bytes as the end of the last sixteen, the ones before `from` left out: a tag near the
  // end of a line is found without a byte-by-byte walk.
  if (from < n && n >= 16) {
    unsigned skip = static_cast<unsigned>(16 - (n - from));
    unsigned hits = tag_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) >> skip;
    return hits ? from + static_cast<size_t>(__builtin_ctz(hits)) : n;
  }
#endif
  while (from < n && p[from] != '>' && p[from] != '&' && !(p[from] & 0x80)) ++from;
  return from;
}

// The end of a tag whose '<' ends right before `from`, in the text as it reads with its entities
// decoded: the place after the first '>' or entity standing for one, in `end`, and whether anything
// stands before it. False when there is none; `broken` turns true at a byte that is not UTF-8.
bool decoded_tag_end(std::string_view in, size_t from, size_t& end, bool& filled, bool& broken) {
  const char* p = in.data();
  size_t n = in.size();
  for (size_t i = from; i < n;) {
    i = find_tag_stop(p, i, n);
    if (i == n) break;
    if (p[i] == '>') {
      end = i + 1;
      filled = i > from;
      return true;
    }
    if (p[i] == '&') {
      size_t next;
      if (decode_entity(in, i, next) == '>') {
        end = next;
        filled = i > from;
        return true;
      }
      i = next;
      continue;
    }
    size_t len = core::utf8_sequence_length(in, i);
    if (!len) {
      broken = true;
      return false;
    }
    i += len;
  }
  return false;
}

enum class Tidy { kPlain, kMarks, kNotUtf8 };

// One pass from `in` to `out`: white space collapsed as core::collapse_whitespace does and, when
// Tags, every "<...>" (at least one character inside, up to the first '>') taken as a blank, as the
// pattern <[^>]+> replaced by a blank does. With Entities the text is read as decode_html_entities'
// one-pass decoding has it, tags included, and checked to be UTF-8 (kNotUtf8 when it is not; `out`
// is then of no use); without, it must be UTF-8 already. kMarks when a ':', '.' or '-' was kept.
template <bool Tags, bool Entities>
Tidy tidy_into(std::string_view in, std::string& out) {
  const char* p = in.data();
  size_t n = in.size(), write = 0, i = 0;
  out.resize(n + 16);  // room for whole sixteen-byte stores
  char* o = out.data();
  bool marks = false, tags = Tags;
  bool ends_blank = false;  // the last byte written is a blank (kept here, not read back)
  auto keep = [&](char c) {
    marks |= c == ':' || c == '.' || c == '-';
    o[write++] = c;
    ends_blank = false;
  };
  auto blank = [&] {  // without a branch: whether one is due varies from tag to tag
    bool due = (write > 0) & !ends_blank;
    o[write] = ' ';  // past the text when not due, where a later byte or the final size takes it
    write += due;
    ends_blank |= due;
  };
#if defined(__SSE2__)
  // The last sixteen bytes (all of a shorter text, at the end) followed by sixteen bytes that stop
  // every block, so that the end of the text moves sixteen at a time too. Made first: loaded across
  // both halves right after they were stored, it would wait for the stores to reach the cache.
  alignas(16) char pad[32];
  if (n >= 16) std::memcpy(pad, p + n - 16, 16);
  else std::memcpy(pad + 16 - n, p, n);
  std::memset(pad + 16, 0xFF, 16);
#endif
  // A blank is written at the first white space after a word; one left at the end goes at the end.
  while (i < n) {
#if defined(__SSE2__)
    {
      // The ASCII words, marks and single blanks before the first '<', '&', other white space or
      // non-ASCII byte of the next sixteen move at once (stores of sixteen fit: write <= i < n).
      auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
      const char* block = p + i;
      if (i + 16 > n) block = pad + (i + 16 - n);
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8(0x09));
      __m128i special = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(0x04)), from_tab);
      special = _mm_or_si128(special, is(v, '<'));
      if (Entities) special = _mm_or_si128(special, is(v, '&'));
      unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(v));
      unsigned plain = bad ? static_cast<unsigned>(__builtin_ctz(bad)) : 16;
      unsigned kept = (1u << plain) - 1;
      unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is(v, ' '))) & kept;
      bool after_blank = write == 0 || ends_blank;
      if (plain > 0) {
        if ((blanks & 1) && after_blank) {  // a blank after a blank (or at the start) adds nothing
          ++i;
          continue;
        }
        if (!(blanks & (blanks >> 1))) {
          __m128i mark = _mm_or_si128(is(v, ':'), _mm_or_si128(is(v, '.'), is(v, '-')));
          marks |= (static_cast<unsigned>(_mm_movemask_epi8(mark)) & kept) != 0;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + write), v);
          write += plain;
          ends_blank = (blanks >> (plain - 1)) & 1;
          i += plain;
          if (i >= n) break;
        }
      }
      // A tag whose first '>', '&' or non-ASCII byte is its '>' ends there, as decoded_tag_end finds;
      // any other is left to the general steps below.
      // Tags in a row, and the blanks after them (which add nothing after the tag's blank), go here too.
      if (Tags && tags && p[i] == '<') {
        size_t at = i;
        for (;;) {
          // Most tags end within the sixteen bytes after their '<': looked for there without a branch
          // on where the text ends, and what follows the '>' read from the same bytes, so that one tag
          // after another waits on no byte read back from the text.
          size_t from = i + 1;
          const char* first = from + 16 <= n ? p + from : pad + (from + 16 - n);
          __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
          unsigned hits = tag_stops(w);
          if (!hits) {  // a long tag
            size_t gt = find_tag_stop(p, from + 16, n);
            if (gt >= n || p[gt] != '>') break;
            blank();
            i = gt + 1;
            while (i < n && p[i] == ' ') ++i;
            if (i >= n || p[i] != '<') break;
            continue;
          }
          unsigned g = static_cast<unsigned>(__builtin_ctz(hits));
          unsigned closes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('>'))));
          // The first stop must be a '>' (the padding past the end is none) with something before it.
          if (!((closes >> g) & 1) || g == 0) break;
          blank();
          unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(' '))));
          unsigned rest = ~spaces & 0xFFFF & ~((2u << g) - 1);  // the places after the '>' that are no blank
          if (rest) {
            unsigned q = static_cast<unsigned>(__builtin_ctz(rest));
            i = from + q;
            if (i >= n) {
              i = n;
              break;
            }
            unsigned opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('<'))));
            if (!((opens >> q) & 1)) break;
            continue;
          }
          i = from + 16;  // blanks to the end of the sixteen bytes, which lie within the text
          while (i < n && p[i] == ' ') ++i;
          if (i >= n || p[i] != '<') break;
        }
        if (i != at) continue;
      }
    }
#endif
    auto b = static_cast<unsigned char>(p[i]);
    if (b >= 0x80) {
      size_t len = Entities ? core::utf8_sequence_length(in, i) : 1;
      if (Entities && !len) return Tidy::kNotUtf8;
      if (size_t space = unicode_space_len(in, i)) {
        blank();
        i += space;
        continue;
      }
      for (size_t k = 0; k < len; ++k) o[write++] = p[i + k];
      ends_blank = false;
      i += len;
      continue;
    }
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      blank();
      ++i;
      continue;
    }
    // A '<', written as is or as an entity, and where the text goes on after it.
    size_t after = i + 1;
    char c = static_cast<char>(b);
    if (Entities && c == '&') c = decode_entity(in, i, after);
    if (c == '<' && tags) {
      if (Entities) {
        size_t end = 0;
        bool filled = false, broken = false;
        if (decoded_tag_end(in, after, end, filled, broken)) {
          if (filled) {
            blank();
            i = end;
            continue;
          }
        } else {
          if (broken) return Tidy::kNotUtf8;
          tags = false;  // no '>' left: no later '<' opens a tag either
        }
      } else {
        size_t gt = find_char(in, after, '>');
        if (gt == std::string_view::npos) {
          tags = false;
        } else if (gt > after) {
          blank();
          i = gt + 1;
          continue;
        }
      }
    }
    keep(c);
    i = after;
  }
  if (ends_blank) --write;
  out.resize(write);
  return marks ? Tidy::kMarks : Tidy::kPlain;
}

// Runs of blanks made one and those at the ends taken away, in place: the white-space collapse of
// text whose only white space is blanks.
void collapse_blanks(std::string& s) {
  // Most of such text is single blanks between words already: it is rewritten from the first place
  // where it is not on.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  s.erase(0, lead);
  char* p = s.data();
  size_t n = s.size(), from = 1;
  while (from < n && !(p[from] == ' ' && p[from - 1] == ' ')) ++from;  // short text: no library search
  if (from >= n) return;
  --from;
  size_t write = from;
  bool blank_due = false;
  for (size_t i = from; i < n; ++i) {
    char c = p[i];
    if (c == ' ') {
      blank_due = write > 0;
      continue;
    }
    if (blank_due) {
      p[write++] = ' ';
      blank_due = false;
    }
    p[write++] = c;
  }
  s.resize(write);
}

// The tags, entities and timestamps of one piece of caption text removed, written to `s`.
void strip_tags_impl(std::string_view text, std::string& s) {
  thread_local std::string decoded;
  // Entities, tags and white space in one pass over UTF-8 text. White space may be collapsed before
  // the numbers are looked for: every white-space character is white space and no word character
  // to the number patterns too, and no match begins or ends with it.
  Tidy tidy = tidy_into<true, true>(text, s);
  if (tidy == Tidy::kMarks) {
    size_t tidy_size = s.size();
    replace_timestamps(s);
    // Tidy text with nothing replaced is tidy still; otherwise its only white space is blanks (each
    // match became one), so collapsing them is all a second tidying would do.
    if (s.size() != tidy_size) collapse_blanks(s);
  }
  if (tidy != Tidy::kNotUtf8) return;
  // Text that is not UTF-8 (decoding entities never makes or mends that): the general way.
  std::string_view plain = text;
  if (!text.empty() && std::memchr(text.data(), '&', text.size())) {
    decoded.clear();
    append_decoded_entities(text, decoded);
    plain = decoded;
  }
  s.assign(plain);
  std::replace(s.begin(), s.end(), '\n', ' ');
  if (s.find('<') != std::string::npos) {
    static const RE2 tag("<[^>]+>");
    s = std::string(core::trim_white_space(s));
    RE2::GlobalReplace(&s, tag, " ");
  }
  strip_timestamps_in_place(s);
}
}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  append_decoded_entities(text, s);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return std::string(core::trim_white_space(s));
}

std::string strip_tags(std::string_view text) {
  std::string s;
  strip_tags_impl(text, s);
  return s;
}

void strip_tags_into(std::string_view text, std::string& out) { strip_tags_impl(text, out); }

void append_stripped_tags(std::string_view text, std::string& out) {
  // The first piece is written in place.
  if (out.empty()) return strip_tags_impl(text, out);
  thread_local std::string piece;
  strip_tags_impl(text, piece);
  if (piece.empty()) return;
  out += ' ';
  out += piece;
}


}  // namespace commands
