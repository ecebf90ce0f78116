#include "commands/scraper/caption_text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/unicode_text.hpp"

namespace commands {

namespace {
// One compiled pattern with Unicode digits, white space and word boundaries (UCP), run through the
// JIT when available, with a match limit so no input can make it run away.
class UnicodePattern {
 public:
  explicit UnicodePattern(const char* pattern) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    re_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
    if (re_) pcre2_jit_compile(re_, PCRE2_JIT_COMPLETE);
    mctx_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(mctx_, 1000000);
  }

  // Every match replaced by one blank; the text unchanged if the engine gives up.
  std::string replace_with_blank(const std::string& text) const {
    if (!re_) return text;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re_, nullptr);
    std::string out(text.size() + 16, '\0');
    PCRE2_SIZE out_len = out.size();
    auto run = [&] {
      return pcre2_substitute(re_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, md, mctx_,
                              reinterpret_cast<PCRE2_SPTR>(" "), 1, reinterpret_cast<PCRE2_UCHAR*>(out.data()),
                              &out_len);
    };
    int rc = run();
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.assign(out_len, '\0');
      rc = run();
    }
    pcre2_match_data_free(md);
    if (rc < 0) return text;
    out.resize(out_len);
    return out;
  }

 private:
  pcre2_code* re_ = nullptr;
  pcre2_match_context* mctx_ = nullptr;
};

bool may_hold_digits(std::string_view s) {
  // Unicode decimal digits outside ASCII are all multi-byte characters.
  return std::any_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c & 0x80); });
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  switch (g_unichar_type(cp)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return g_unichar_isalpha(cp);
  }
}

// The timestamp-like numbers, found by the regex engine: the general way, for any text.
void strip_timestamps_by_patterns(std::string& s) {
  static const UnicodePattern patterns[] = {
      UnicodePattern(R"(\b\d{1,2}:\d{2}(?::\d{2})?(?:[.,]\d{3})?\b)"),
      UnicodePattern(R"(\b\d{2,}\.\d{3}\b)"),
      UnicodePattern(R"(\b\d+\s*-->\s*\d+\b)"),
  };
  if (may_hold_digits(s))
    for (const auto& p : patterns) s = p.replace_with_blank(s);
}

// ---- The same clean-up in single passes over the bytes, for the text captions nearly always are.
//
// Every timestamp-like match is made of digits, white space and the marks ":.,->", and holds a ':', a
// '.' or a "-->". The text therefore splits into runs of those ASCII characters, and each run is
// matched on its own, looking only at the characters on either side for the word boundaries. A run
// that touches a non-ASCII character (which may be a digit, white space or a letter to the engine),
// or an unusually long one, sends the whole text the general way.
constexpr size_t kLongestHandMatchedRun = 4096;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_run_char(char c) {
  return is_digit(c) || is_ascii_space(c) || c == ':' || c == '.' || c == ',' || c == '-' || c == '>';
}
inline bool is_ascii_word_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// One run and whether word characters stand right before and after it.
class Run {
 public:
  Run(std::string_view text, bool word_before, bool word_after)
      : t_(text), before_(word_before), after_(word_after) {}

  size_t size() const { return t_.size(); }
  char at(size_t i) const { return t_[i]; }
  bool digit(size_t i) const { return i < t_.size() && is_digit(t_[i]); }
  bool space(size_t i) const { return i < t_.size() && is_ascii_space(t_[i]); }
  // Whether a word character stands at `i` (before the run when i == -1, after it when i == size()).
  bool word(std::ptrdiff_t i) const {
    if (i < 0) return before_;
    if (static_cast<size_t>(i) >= t_.size()) return after_;
    return is_digit(t_[i]);
  }
  bool boundary_after(size_t end) const { return !word(static_cast<std::ptrdiff_t>(end)); }

 private:
  std::string_view t_;
  bool before_, after_;
};

constexpr size_t kNoMatch = std::string_view::npos;

// \d{1,2}:\d{2}(?::\d{2})?(?:[.,]\d{3})?\b from `p`, trying the optional parts as the engine does.
size_t match_clock(const Run& r, size_t p) {
  size_t lead = 0;
  while (lead < 3 && r.digit(p + lead)) ++lead;
  if (lead == 0 || lead > 2) return kNoMatch;
  size_t e = p + lead;
  if (e >= r.size() || r.at(e) != ':' || !r.digit(e + 1) || !r.digit(e + 2)) return kNoMatch;
  e += 3;
  auto fraction = [&](size_t x) -> size_t {
    bool mark = x < r.size() && (r.at(x) == '.' || r.at(x) == ',');
    return mark && r.digit(x + 1) && r.digit(x + 2) && r.digit(x + 3) ? x + 4 : kNoMatch;
  };
  if (e < r.size() && r.at(e) == ':' && r.digit(e + 1) && r.digit(e + 2)) {
    size_t x = e + 3;
    if (size_t m = fraction(x); m != kNoMatch && r.boundary_after(m)) return m;
    if (r.boundary_after(x)) return x;
  }
  if (size_t m = fraction(e); m != kNoMatch && r.boundary_after(m)) return m;
  if (r.boundary_after(e)) return e;
  return kNoMatch;
}

// \d{2,}\.\d{3}\b from `p`.
size_t match_seconds(const Run& r, size_t p) {
  size_t x = p;
  while (r.digit(x)) ++x;
  if (x - p < 2 || x >= r.size() || r.at(x) != '.') return kNoMatch;
  if (!r.digit(x + 1) || !r.digit(x + 2) || !r.digit(x + 3)) return kNoMatch;
  return r.boundary_after(x + 4) ? x + 4 : kNoMatch;
}

// \d+\s*-->\s*\d+\b from `p`.
size_t match_cue_arrow(const Run& r, size_t p) {
  size_t x = p;
  while (r.digit(x)) ++x;
  while (r.space(x)) ++x;
  if (x + 3 > r.size() || r.at(x) != '-' || r.at(x + 1) != '-' || r.at(x + 2) != '>') return kNoMatch;
  x += 3;
  while (r.space(x)) ++x;
  if (!r.digit(x)) return kNoMatch;
  while (r.digit(x)) ++x;
  return r.boundary_after(x) ? x : kNoMatch;
}

// Every match of `match` in the run replaced by one blank, written to `out`. A match starts at a digit
// with no word character before it; the search goes on after each match, as a global replace does.
template <class Match>
void replace_in_run(const Run& r, Match match, std::string& out) {
  out.clear();
  for (size_t p = 0; p < r.size();) {
    if (r.digit(p) && !r.word(static_cast<std::ptrdiff_t>(p) - 1)) {
      size_t m = match(r, p);
      if (m != kNoMatch) {
        out += ' ';
        p = m;
        continue;
      }
    }
    out += r.at(p++);
  }
}

// The first ':', '.' or '-' of s[from, size), or its size.
size_t find_mark(std::string_view s, size_t from) {
  size_t n = s.size();
#if defined(__SSE2__)
  for (; from + 16 <= n; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
    if (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(hit))) return from + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  while (from < n && s[from] != ':' && s[from] != '.' && s[from] != '-') ++from;
  return from;
}

// Calls `f(begin, end)` for each run that holds one of the marks ':', '.' or '-' and a digit; false
// (stopping) when a run holding a mark touches a non-ASCII character or is unusually long.
template <class F>
bool for_each_marked_run(std::string_view s, F&& f) {
  size_t n = s.size();
  for (size_t from = 0; from < n;) {
    size_t mark = find_mark(s, from);
    if (mark == n) break;
    size_t begin = mark, end = mark + 1;
    while (begin > from && is_run_char(s[begin - 1])) --begin;
    while (end < n && is_run_char(s[end])) ++end;
    bool non_ascii_before = begin > 0 && (static_cast<unsigned char>(s[begin - 1]) & 0x80);
    bool non_ascii_after = end < n && (static_cast<unsigned char>(s[end]) & 0x80);
    if (non_ascii_before || non_ascii_after || end - begin > kLongestHandMatchedRun) return false;
    if (std::any_of(s.begin() + begin, s.begin() + end, is_digit)) f(begin, end);
    from = end;
  }
  return true;
}

// The text with the three patterns applied in order, written to `out`; false when a run needs the
// general way.
bool strip_timestamps_by_runs(std::string_view s, std::string& out) {
  thread_local std::string a, b;
  out.clear();
  size_t copied_to = 0;
  bool ok = for_each_marked_run(s, [&](size_t begin, size_t end) {
    out.append(s.data() + copied_to, begin - copied_to);
    bool word_before = begin > 0 && is_ascii_word_char(s[begin - 1]);
    bool word_after = end < s.size() && is_ascii_word_char(s[end]);
    // A pattern is applied only to a run holding the mark it cannot match without.
    std::string_view run = s.substr(begin, end - begin);
    auto apply = [&](auto match) {
      std::string& next = run.data() == a.data() ? b : a;
      replace_in_run(Run(run, word_before, word_after), match, next);
      run = next;
    };
    auto holds = [&](char c) { return std::find(run.begin(), run.end(), c) != run.end(); };
    if (holds(':')) apply(match_clock);
    if (holds('.')) apply(match_seconds);
    if (holds('>') && run.find("-->") != std::string_view::npos) apply(match_cue_arrow);
    out += run;
    copied_to = end;
  });
  if (!ok) return false;
  out.append(s.data() + copied_to, s.size() - copied_to);
  return true;
}

// The timestamp-like numbers of `s` replaced by blanks, the quick way when it can.
// Every match is at least three characters long and becomes one blank, so the text keeps its length
// only when nothing matched.
void replace_timestamps(std::string& s) {
  thread_local std::string out;
  if (strip_timestamps_by_runs(s, out)) {
    if (out.size() != s.size()) s.swap(out);
  } else {
    strip_timestamps_by_patterns(s);
  }
}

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

// The first '>', '&' or non-ASCII byte of p[from, n); n when none.
size_t find_tag_stop(const char* p, size_t from, size_t n) {
#if defined(__SSE2__)
  for (; from + 16 <= n; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    if (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v)))
      return from + static_cast<size_t>(__builtin_ctz(hits));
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
  auto blank = [&] {
    if (write > 0 && !ends_blank) {
      o[write++] = ' ';
      ends_blank = true;
    }
  };
  // A blank is written at the first white space after a word; one left at the end goes at the end.
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      // The ASCII words, marks and single blanks before the first '<', '&', other white space or
      // non-ASCII byte of the next sixteen move at once.
      auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8(0x09));
      __m128i special = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(0x04)), from_tab);
      special = _mm_or_si128(special, is(v, '<'));
      if (Entities) special = _mm_or_si128(special, is(v, '&'));
      unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(v));
      unsigned plain = bad ? static_cast<unsigned>(__builtin_ctz(bad)) : 16;
      unsigned kept = (1u << plain) - 1;
      unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is(v, ' '))) & kept;
      bool after_blank = write == 0 || ends_blank;
      if (plain > 0 && !(blanks & (blanks >> 1)) && !((blanks & 1) && after_blank)) {
        __m128i mark = _mm_or_si128(is(v, ':'), _mm_or_si128(is(v, '.'), is(v, '-')));
        marks |= (static_cast<unsigned>(_mm_movemask_epi8(mark)) & kept) != 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + write), v);
        write += plain;
        ends_blank = (blanks >> (plain - 1)) & 1;
        i += plain;
        if (i >= n) break;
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

// What a byte may start, for the checks that let clean text through untouched.
enum ByteKind : uint8_t {
  kPlain = 0,
  kBlank = 1,          // ' '
  kOtherSpace = 2,     // \t \n \v \f \r
  kMark = 4,           // ':' '.' '-': part of every timestamp-like match
  kBracket = 8,        // '[' ']': annotations
  kUnicodeSpace = 16,  // the lead bytes of every non-ASCII white-space character
};

constexpr std::array<uint8_t, 256> kByteKinds = [] {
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
bool is_settled(std::string_view s, uint8_t stop) {
  if (s.empty()) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  stop |= kOtherSpace | kUnicodeSpace;
  size_t i = 0;
  bool after_blank = false;
#if defined(__SSE2__)
  // Sixteen bytes at a time.
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8(0x09));
    __m128i bad = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(0x04)), from_tab);  // \t to \r
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(is(v, '\xC2'), is(v, '\xE1')), _mm_or_si128(is(v, '\xE2'), is(v, '\xE3'))));
    if (stop & kMark) bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(is(v, ':'), is(v, '.')), is(v, '-')));
    if (stop & kBracket) bad = _mm_or_si128(bad, _mm_or_si128(is(v, '['), is(v, ']')));
    if (_mm_movemask_epi8(bad)) return false;
    unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is(v, ' ')));
    if ((blanks & (blanks >> 1)) || (after_blank && (blanks & 1))) return false;
    after_blank = blanks & 0x8000;
  }
#endif
  uint8_t seen = 0;
  bool double_blank = false;
  for (; i < s.size(); ++i) {
    uint8_t kind = kByteKinds[static_cast<unsigned char>(s[i])];
    seen |= kind;
    bool blank = kind == kBlank;
    double_blank |= blank & after_blank;
    after_blank = blank;
  }
  return !(seen & stop) && !double_blank;
}

// Timestamp-like numbers replaced by blanks, then white space collapsed.
void strip_timestamps_in_place(std::string& s) {
  if (is_settled(s, kMark)) return;
  replace_timestamps(s);
  if (!is_settled(s, 0)) core::collapse_whitespace_in_place(s);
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
    // Tidy text with nothing replaced is tidy still.
    if (s.size() != tidy_size) {
      tidy_into<false, false>(s, decoded);
      s.swap(decoded);
    }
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


// normalize_word into a buffer kept from call to call.
void normalize_word_into(std::string_view word, std::string& out) {
  size_t begin = 0, end = word.size();
  bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return !(c & 0x80); });
  if (ascii) {
    auto keep = [](char c) { return c == '\'' || (is_ascii_word_char(c) && c != '_'); };
    while (begin < end && !keep(word[begin])) ++begin;
    while (end > begin && !keep(word[end - 1])) --end;
  } else {
    auto keep = [](char32_t cp) { return cp == '\'' || is_alphanumeric(cp); };
    while (begin < end) {
      size_t p = begin;
      if (keep(core::next_code_point(word, p))) break;
      begin = p;
    }
    while (end > begin) {
      size_t start = end - 1;
      while (start > begin && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
      size_t p = start;
      if (keep(core::next_code_point(word, p))) break;
      end = start;
    }
  }
  out.resize(end - begin);
  for (size_t i = begin; i < end; ++i) {
    char c = word[i];
    out[i - begin] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// Whether a byte may stand in a word that is its own comparison form: a-z, 0-9 and '\''.
inline bool is_own_form_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\''; }

// A word of the text and, once asked for, its comparison form. Words equal
// byte for byte have equal forms, so most comparisons of a rolling caption never normalize.
class Word {
 public:
  // `own`: whether the word is its own comparison form (lower-case ASCII letters, digits, apostrophes).
  void reset(std::string_view raw, bool own) {
    raw_ = raw;
    ready_ = false;
    own_ = own;
  }
  void reset(std::string_view raw, const Word& same) {
    raw_ = raw;
    own_ = same.own_;
    ready_ = same.ready_;
    if (ready_) form_ = same.form_;
  }
  std::string_view raw() const { return raw_; }
  // After the text a raw view points into moved, e.g. grew.
  void rebase(const char* old_base, const char* new_base) { raw_ = {new_base + (raw_.data() - old_base), raw_.size()}; }

  bool same_form(Word& o) {
    if (equal(raw_, o.raw_)) return true;
    if (own_ && o.own_) return false;
    return equal(own_ ? raw_ : form(), o.own_ ? o.raw_ : o.form());
  }

 private:
  static bool equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
  }
  std::string_view form() {
    if (!ready_) {
      normalize_word_into(raw_, form_);
      ready_ = true;
    }
    return form_;
  }

  std::string_view raw_;
  std::string form_;
  bool ready_ = false;
  bool own_ = false;
};

// The last words of the merged text, oldest first, in a ring.
class WordTail {
 public:
  size_t size() const { return size_; }
  // The i-th word counted from the oldest one kept.
  Word& word(size_t i) { return words_[wrap(first_ + i)]; }

  Word& push() {
    size_t slot;
    if (size_ < ROLLING_OVERLAP_MAX_WORDS) {
      slot = wrap(first_ + size_++);
    } else {
      slot = first_;
      first_ = wrap(first_ + 1);
    }
    return words_[slot];
  }
  void rebase(const char* old_base, const char* new_base) {
    for (size_t i = 0; i < size_; ++i) word(i).rebase(old_base, new_base);
  }

 private:
  // A place of the ring from one below twice its size.
  static size_t wrap(size_t i) { return i >= ROLLING_OVERLAP_MAX_WORDS ? i - ROLLING_OVERLAP_MAX_WORDS : i; }

  Word words_[ROLLING_OVERLAP_MAX_WORDS];
  size_t first_ = 0, size_ = 0;
};

// The blank-separated words of a segment's text, and for each whether it is its own comparison form.
class SegmentWords {
 public:
  // Empties the list and makes room for the words of a text of `bytes` bytes (one more than its
  // blanks at the most), so adding one is a plain store.
  void start(size_t bytes) {
    count_ = 0;
    if (words_.size() < bytes + 1) {
      words_.resize(bytes + 1);
      own_.resize(bytes + 1);
    }
  }
  void add(std::string_view word, bool own_form) {
    words_[count_] = word;
    own_[count_++] = own_form;
  }
  size_t size() const { return count_; }
  std::string_view operator[](size_t i) const { return words_[i]; }
  bool own(size_t i) const { return own_[i]; }

 private:
  std::vector<std::string_view> words_;
  std::vector<uint8_t> own_;
  size_t count_ = 0;
};

// Splits `s` at its blanks into `out` in one pass. Returns whether the text is settled as
// is_settled(s, kMark | kBracket) judges it; when it is not, the words are only right for collapsed
// text (no white space but single blanks between words).
bool scan_words(std::string_view s, SegmentWords& out) {
  out.start(s.size());
  if (s.empty()) return true;
  bool settled = s.front() != ' ' && s.back() != ' ';
  const char* p = s.data();
  size_t n = s.size(), start = 0, i = 0;
  bool foreign = false;  // the word begun at `start` holds a byte outside its own form so far
  bool after_blank = false;
#if defined(__SSE2__)
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  auto within = [](__m128i v, char lo, char span) {  // lo <= v <= lo + span, unsigned
    __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  while (i < n) {
    // Sixteen bytes from `i`; the last ones as the end of the last sixteen bytes, the `skip` before
    // them already read.
    unsigned skip = 0;
    const char* block = p + i;
    if (i + 16 > n) {
      if (n < 16) break;
      skip = static_cast<unsigned>(16 - (n - i));
      block = p + n - 16;
    }
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    __m128i unsettling = _mm_or_si128(within(v, 0x09, 0x04), _mm_or_si128(is(v, ':'), _mm_or_si128(is(v, '.'), is(v, '-'))));
    unsettling = _mm_or_si128(unsettling, _mm_or_si128(is(v, '['), is(v, ']')));
    unsettling = _mm_or_si128(unsettling, _mm_or_si128(_mm_or_si128(is(v, '\xC2'), is(v, '\xE1')),
                                                       _mm_or_si128(is(v, '\xE2'), is(v, '\xE3'))));
    unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is(v, ' '))) >> skip;
    if ((static_cast<unsigned>(_mm_movemask_epi8(unsettling)) >> skip) || (blanks & (blanks >> 1)) ||
        (after_blank && (blanks & 1)))
      settled = false;
    after_blank = blanks & 0x8000;  // only a whole block is followed by more
    __m128i own = _mm_or_si128(within(v, 'a', 25), _mm_or_si128(within(v, '0', 9), is(v, '\'')));
    unsigned others = ((static_cast<unsigned>(~_mm_movemask_epi8(own)) & 0xFFFF) >> skip) & ~blanks;
    unsigned from = 0;  // the place in this block where the current word's bytes begin
    for (; blanks; blanks &= blanks - 1) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(blanks));
      unsigned span = ((1u << at) - 1) & ~((1u << from) - 1);
      out.add({p + start, i + at - start}, !(foreign || (others & span)));
      start = i + at + 1;
      from = at + 1;
      foreign = false;
    }
    foreign |= (others & ~((1u << from) - 1)) != 0;
    i += 16 - skip;
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if (c == ' ') {
      if (after_blank) settled = false;
      after_blank = true;
      out.add({p + start, i - start}, !foreign);
      start = i + 1;
      foreign = false;
      continue;
    }
    after_blank = false;
    if (kByteKinds[static_cast<unsigned char>(c)] & (kOtherSpace | kMark | kBracket | kUnicodeSpace)) settled = false;
    foreign |= !is_own_form_byte(c);
  }
  if (start < n) out.add({p + start, n - start}, !foreign);
  return settled;
}
}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  append_decoded_entities(text, s);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return std::string(core::trim_white_space(s));
}

std::string strip_timestamps(std::string_view text) {
  std::string s(text);
  strip_timestamps_in_place(s);
  return s;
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

namespace {
void clean_segment_text_into(std::string_view text, std::string& kept) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; })) {
    kept.assign(text);
    strip_timestamps_in_place(kept);
    return;
  }
  kept.clear();
  kept.reserve(text.size());
  bool in_annotation = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ']') {
      in_annotation = false;
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    } else if (c == '[') {
      in_annotation = true;
    } else if (!in_annotation) {
      kept += c;
    }
  }
  // White space at the ends and runs of blanks go with the collapse.
  strip_timestamps_in_place(kept);
}
}  // namespace

std::string clean_segment_text(std::string_view text) {
  std::string kept;
  clean_segment_text_into(text, kept);
  return kept;
}

std::string normalize_word(std::string_view word) {
  std::string out;
  normalize_word_into(word, out);
  return out;
}

namespace {
// Whether the character at `i` counts in a word's comparison form (a letter, a number or '\''), and
// where the next one starts.
inline bool keeps_char(std::string_view s, size_t i, size_t& next) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    next = i + 1;
    return c == '\'' || (is_ascii_word_char(static_cast<char>(c)) && c != '_');
  }
  next = i;
  char32_t cp = core::next_code_point(s, next);
  return is_alphanumeric(cp);
}

inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many of the caption's first words repeat the last words of the text when the blanks between
// them do not count (tagged words of a language written without blanks come apart where their
// untagged repetition does not), or 0. Words run together compare as one word does: without the
// characters at either end that are neither letters nor numbers, ASCII capitals as small letters.
// The longest such ending of the text wins; of the caption as few words as match it.
size_t overlap_without_blanks(const std::string& text, WordTail& tail, std::string_view caption,
                              const SegmentWords& words) {
  size_t max_words = std::min(words.size(), ROLLING_OVERLAP_MAX_WORDS);
  if (max_words == 0 || tail.size() == 0) return 0;
  size_t next = 0;
  // The caption's first counting character, and where its first words end.
  std::string_view head = caption.substr(
      0, static_cast<size_t>(words[max_words - 1].data() + words[max_words - 1].size() - caption.data()));
  size_t head_from = 0;
  while (head_from < head.size() && (head[head_from] == ' ' || !keeps_char(head, head_from, next)))
    head_from = head[head_from] == ' ' ? head_from + 1 : next;
  if (head_from == head.size()) return 0;
  char first = lower_ascii(head[head_from]);
  std::string_view all(text);
  size_t text_end = std::string_view::npos;  // just past the text's last counting character, once needed
  for (size_t k = std::min(tail.size(), ROLLING_OVERLAP_MAX_WORDS); k >= 1; --k) {
    std::string_view word = tail.word(tail.size() - k).raw();
    // Most endings start with a letter or digit other than the caption's first: passed over at once.
    char lead = word.empty() ? ' ' : word[0];
    if (is_ascii_word_char(lead) && lead != '_' && lower_ascii(lead) != first) continue;
    if (text_end == std::string_view::npos) {
      text_end = all.size();
      while (text_end > 0) {
        size_t start = text_end - 1;
        while (start > 0 && (static_cast<unsigned char>(all[start]) & 0xC0) == 0x80) --start;
        if (all[start] != ' ' && keeps_char(all, start, next)) break;
        text_end = start;
      }
    }
    size_t i = static_cast<size_t>(word.data() - text.data());
    while (i < text_end && (all[i] == ' ' || !keeps_char(all, i, next))) i = all[i] == ' ' ? i + 1 : next;
    if (i >= text_end) continue;
    // Byte by byte, blanks passed over on both sides: UTF-8 of equal characters is equal bytes.
    size_t j = head_from;
    while (i < text_end) {
      if (all[i] == ' ') {
        ++i;
        continue;
      }
      while (j < head.size() && head[j] == ' ') ++j;
      if (j == head.size() || lower_ascii(all[i]) != lower_ascii(head[j])) break;
      ++i;
      ++j;
    }
    if (i < text_end) continue;
    // The caption's word the match ends in must hold nothing counting after it.
    size_t w = 0;
    while (words[w].data() + words[w].size() < head.data() + j) ++w;
    size_t word_end = static_cast<size_t>(words[w].data() + words[w].size() - head.data());
    bool rest_counts = false;
    for (size_t x = j; x < word_end && !rest_counts; x = next) rest_counts = keeps_char(head, x, next);
    if (!rest_counts) return w + 1;
  }
  return 0;
}

// Seams between captions with text, and how many of them repeated words of the text before.
struct SeamCount {
  size_t seams = 0, overlapping = 0;
};

// The captions' text in order; with `overlaps`, each caption without the words it repeats of the
// text before it (rolling captions), counted in `count`.
std::string merge_captions(const std::vector<TranscriptSegment>& segments, bool overlaps, SeamCount* count) {
  std::string text;
  // The last words of `text` (the text's words are exactly its blank-separated pieces, since every
  // appended piece is collapsed), enough for the longest overlap; their views point into `text`.
  WordTail tail;
  std::string cleaned_buffer;
  SegmentWords scan;
  const SegmentWords& words = scan;
  Word head[ROLLING_OVERLAP_MAX_WORDS];
  bool all_settled = true;  // every piece appended was settled, so the text is too
  std::string_view cleaned;
  auto append = [&](size_t from) {
    // The words from `from` on, one blank apart: the rest of the collapsed text as it stands.
    const char* old_base = text.data();
    if (!text.empty() && text.back() != ' ') text += ' ';
    size_t start = text.size();
    const char* first = words[from].data();
    text.append(first, static_cast<size_t>(cleaned.data() + cleaned.size() - first));
    if (text.data() != old_base) tail.rebase(old_base, text.data());
    // Only the last words can ever be compared.
    size_t last = words.size() > ROLLING_OVERLAP_MAX_WORDS ? words.size() - ROLLING_OVERLAP_MAX_WORDS : 0;
    for (size_t i = std::max(from, last); i < words.size(); ++i) {
      std::string_view raw(text.data() + start + (words[i].data() - first), words[i].size());
      if (i < ROLLING_OVERLAP_MAX_WORDS) tail.push().reset(raw, head[i]);
      else tail.push().reset(raw, scan.own(i));
    }
  };
  for (const auto& seg : segments) {
    cleaned = seg.text;  // text from the caption readers is clean already
    if (!scan_words(cleaned, scan)) {
      clean_segment_text_into(seg.text, cleaned_buffer);
      cleaned = cleaned_buffer;
      all_settled &= scan_words(cleaned, scan);  // collapsed, so its words are right
    }
    if (cleaned.empty()) continue;
    size_t heads = std::min(words.size(), ROLLING_OVERLAP_MAX_WORDS);
    for (size_t i = 0; i < heads; ++i) head[i].reset(words[i], scan.own(i));
    if (text.empty()) {
      append(0);
      continue;
    }
    if (count) ++count->seams;
    if (!overlaps) {
      append(0);
      continue;
    }
    size_t overlap = 0;
    size_t max_k = std::min({tail.size(), words.size(), ROLLING_OVERLAP_MAX_WORDS});
    for (size_t k = max_k; k >= 1; --k) {
      size_t from = tail.size() - k;
      // The last k words of the text and the first k of the caption, each one blank apart, are
      // compared at once: equal bytes are equal words, the usual case of a rolling caption.
      const char* tail_start = tail.word(from).raw().data();
      size_t tail_bytes = static_cast<size_t>(text.data() + text.size() - tail_start);
      size_t head_bytes = static_cast<size_t>(words[k - 1].data() + words[k - 1].size() - cleaned.data());
      bool same = tail_bytes == head_bytes && *tail_start == cleaned.front() &&
                  std::memcmp(tail_start, cleaned.data(), head_bytes) == 0;
      for (size_t i = 0; i < k && !same; ++i) {
        if (!tail.word(from + i).same_form(head[i])) break;
        same = i + 1 == k;
      }
      if (same) {
        overlap = k;
        break;
      }
    }
    if (overlap == 0) overlap = overlap_without_blanks(text, tail, cleaned, words);
    if (overlap > 0 && count) ++count->overlapping;
    if (overlap >= words.size()) continue;
    append(overlap);
  }
  if (all_settled || is_settled(text, kMark | kBracket)) return text;
  std::string out;
  clean_segment_text_into(text, out);
  return out;
}

}  // namespace

std::string merge_rolling_captions(const std::vector<TranscriptSegment>& segments) {
  return merge_captions(segments, true, nullptr);
}

std::string caption_track_text(const std::vector<TranscriptSegment>& segments, bool may_roll) {
  if (!may_roll) return merge_captions(segments, false, nullptr);
  // A track rolls when its captions go on from the words that ended the one before, at most of its seams;
  // a word said again now and then at a seam of captions that do not roll is kept.
  SeamCount count;
  std::string merged = merge_captions(segments, true, &count);
  if (count.overlapping * 2 > count.seams) return merged;
  return merge_captions(segments, false, nullptr);
}

size_t find_char(std::string_view s, size_t from, char c) {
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

std::string extract_video_title(std::string_view page) {
  if (size_t og = page.find("property=\"og:title\""); og != std::string_view::npos) {
    size_t content = page.find("content=\"", og);
    if (content != std::string_view::npos) {
      size_t start = content + 9;
      size_t end = page.find('"', start);
      if (end != std::string_view::npos) return decode_html_entities(page.substr(start, end - start));
    }
  }
  if (size_t open = page.find("<title>"); open != std::string_view::npos) {
    size_t close = page.find("</title>", open);
    if (close != std::string_view::npos) {
      std::string_view title = core::trim_white_space(page.substr(open + 7, close - open - 7));
      constexpr std::string_view suffix = " - YouTube";
      while (title.size() >= suffix.size() && title.substr(title.size() - suffix.size()) == suffix)
        title.remove_suffix(suffix.size());
      return std::string(title);
    }
  }
  return "Unknown Title";
}

}  // namespace commands
