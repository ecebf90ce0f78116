#include "commands/scraper/caption_merge.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "commands/scraper/caption_timestamps.hpp"
#include "core/unicode_text.hpp"

namespace commands {

using namespace caption_bytes;

namespace {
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
  // Adding many at once: where the next word goes, through plain pointers (a byte store may alias
  // anything, so through the members every add would read them again), then how many were added.
  struct Cursor {
    std::string_view* word;
    uint8_t* own;
    void add(std::string_view w, bool own_form) {
      *word++ = w;
      *own++ = own_form;
    }
  };
  Cursor cursor() { return {words_.data() + count_, own_.data() + count_}; }
  void finish(const Cursor& c) { count_ = static_cast<size_t>(c.word - words_.data()); }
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
  SegmentWords::Cursor words = out.cursor();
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
    unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is(v, ' '))) >> skip;
    __m128i own = _mm_or_si128(within(v, 'a', 25), _mm_or_si128(within(v, '0', 9), is(v, '\'')));
    unsigned others = ((static_cast<unsigned>(~_mm_movemask_epi8(own)) & 0xFFFF) >> skip) & ~blanks;
    // Every byte that unsettles the text is outside the own form and no blank: looked for only then.
    if (others) {
      __m128i unsettling =
          _mm_or_si128(within(v, 0x09, 0x04), _mm_or_si128(is(v, ':'), _mm_or_si128(is(v, '.'), is(v, '-'))));
      unsettling = _mm_or_si128(unsettling, _mm_or_si128(is(v, '['), is(v, ']')));
      if (_mm_movemask_epi8(v))  // the lead bytes of non-ASCII white space, only where non-ASCII bytes are
        unsettling = _mm_or_si128(unsettling, _mm_or_si128(_mm_or_si128(is(v, '\xC2'), is(v, '\xE1')),
                                                           _mm_or_si128(is(v, '\xE2'), is(v, '\xE3'))));
      if (static_cast<unsigned>(_mm_movemask_epi8(unsettling)) >> skip) settled = false;
    }
    if ((blanks & (blanks >> 1)) || (after_blank && (blanks & 1))) settled = false;
    after_blank = blanks & 0x8000;  // only a whole block is followed by more
    // `others` loses the places up to each blank as it is passed, so it holds those of the current word on.
    for (; blanks; blanks &= blanks - 1) {
      unsigned blank = blanks & (0u - blanks);
      unsigned at = static_cast<unsigned>(__builtin_ctz(blanks));
      words.add({p + start, i + at - start}, !(foreign || (others & (blank - 1))));
      others &= 0u - (blank << 1);
      start = i + at + 1;
      foreign = false;
    }
    foreign |= others != 0;
    i += 16 - skip;
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if (c == ' ') {
      if (after_blank) settled = false;
      after_blank = true;
      words.add({p + start, i - start}, !foreign);
      start = i + 1;
      foreign = false;
      continue;
    }
    after_blank = false;
    if (kByteKinds[static_cast<unsigned char>(c)] & (kOtherSpace | kMark | kBracket | kUnicodeSpace)) settled = false;
    foreign |= !is_own_form_byte(c);
  }
  if (start < n) words.add({p + start, n - start}, !foreign);
  out.finish(words);
  return settled;
}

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
    if (!overlaps) {
      // Every caption's words whole: no word list, no last words to keep.
      cleaned = seg.text;  // text from the caption readers is clean already
      if (!is_settled(cleaned, kMark | kBracket)) {
        clean_segment_text_into(seg.text, cleaned_buffer);
        cleaned = cleaned_buffer;
        all_settled &= is_settled(cleaned, kMark | kBracket);
      }
      if (cleaned.empty()) continue;
      if (count && !text.empty()) ++count->seams;
      if (!text.empty() && text.back() != ' ') text += ' ';
      text += cleaned;
      continue;
    }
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

}  // namespace commands
