#include "commands/scraper/caption_timestamps.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/unicode_text.hpp"

namespace commands {

using namespace caption_bytes;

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
inline constexpr std::array<bool, 256> kRunChars = [] {
  std::array<bool, 256> run{};
  for (unsigned char c : std::string_view("0123456789 \t\n\v\f\r:.,->")) run[c] = true;
  return run;
}();
inline bool is_run_char(char c) { return kRunChars[static_cast<unsigned char>(c)]; }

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

// Every match of `match` in the run replaced by one blank, appended to `out`. A match starts at a digit
// with no word character before it; the search goes on after each match, as a global replace does.
template <class Match>
void append_replaced_run(const Run& r, Match match, std::string& out) {
  size_t base = out.size();
  out.resize(base + r.size());  // a run never grows: each match becomes one blank
  char* o = out.data() + base;
  size_t write = 0;
  for (size_t p = 0; p < r.size();) {
    if (r.digit(p) && !r.word(static_cast<std::ptrdiff_t>(p) - 1)) {
      size_t m = match(r, p);
      if (m != kNoMatch) {
        o[write++] = ' ';
        p = m;
        continue;
      }
    }
    o[write++] = r.at(p++);
  }
  out.resize(base + write);
}

// The same, written to `out`.
template <class Match>
void replace_in_run(const Run& r, Match match, std::string& out) {
  out.clear();
  append_replaced_run(r, match, out);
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
  // The last bytes as the end of the last sixteen, the ones before `from` left out.
  if (from < n && n >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + n - 16));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> (16 - (n - from));
    return hits ? from + static_cast<size_t>(__builtin_ctz(hits)) : n;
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
    // A run that only one pattern can touch (the others' marks are missing, and a replacement adds
    // none) is written where it goes at once.
    bool colon = holds(':'), point = holds('.'), arrow = holds('>');
    if (!arrow && colon != point) {
      Run r(run, word_before, word_after);
      if (colon) append_replaced_run(r, match_clock, out);
      else append_replaced_run(r, match_seconds, out);
      copied_to = end;
      return;
    }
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
}  // namespace

void replace_timestamps(std::string& s) {
  thread_local std::string out;
  if (strip_timestamps_by_runs(s, out)) {
    if (out.size() != s.size()) s.swap(out);
  } else {
    strip_timestamps_by_patterns(s);
  }
}

namespace caption_bytes {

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

}  // namespace caption_bytes

void strip_timestamps_in_place(std::string& s) {
  if (is_settled(s, kMark)) return;
  replace_timestamps(s);
  if (!is_settled(s, 0)) core::collapse_whitespace_in_place(s);
}

std::string strip_timestamps(std::string_view text) {
  std::string s(text);
  strip_timestamps_in_place(s);
  return s;
}

}  // namespace commands
