#include "commands/scraper/caption_text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "core/unicode_text.hpp"

namespace commands {

namespace {
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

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
}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string s(text);
  replace_all(s, "&amp;", "&");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  replace_all(s, "&apos;", "'");
  std::replace(s.begin(), s.end(), '\n', ' ');
  return std::string(core::trim_white_space(s));
}

std::string strip_timestamps(std::string_view text) {
  static const UnicodePattern patterns[] = {
      UnicodePattern(R"(\b\d{1,2}:\d{2}(?::\d{2})?(?:[.,]\d{3})?\b)"),
      UnicodePattern(R"(\b\d{2,}\.\d{3}\b)"),
      UnicodePattern(R"(\b\d+\s*-->\s*\d+\b)"),
  };
  std::string s(text);
  if (may_hold_digits(s))
    for (const auto& p : patterns) s = p.replace_with_blank(s);
  return core::collapse_whitespace(s);
}

std::string strip_tags(std::string_view text) {
  static const RE2 tag("<[^>]+>");
  std::string s = decode_html_entities(text);
  if (s.find('<') != std::string::npos) RE2::GlobalReplace(&s, tag, " ");
  return strip_timestamps(s);  // already collapsed and trimmed
}

std::string clean_segment_text(std::string_view text) {
  std::string kept;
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
  // Runs of blanks shrink to one; white space at the ends goes with the collapse below.
  return strip_timestamps(core::trim_white_space(kept));
}

std::string normalize_word(std::string_view word) {
  auto keep = [](char32_t cp) { return cp == '\'' || is_alphanumeric(cp); };
  size_t begin = 0, end = word.size();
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
  std::string out(word.substr(begin, end - begin));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string merge_rolling_captions(const std::vector<TranscriptSegment>& segments) {
  std::string text;
  // Comparison forms of the last words of `text` (the text's words are exactly its blank-separated
  // pieces, since every appended piece is collapsed), enough for the longest overlap.
  std::deque<std::string> tail;
  auto remember = [&](std::string_view word) {
    tail.push_back(normalize_word(word));
    if (tail.size() > ROLLING_OVERLAP_MAX_WORDS) tail.pop_front();
  };
  for (const auto& seg : segments) {
    std::string cleaned = clean_segment_text(seg.text);
    if (cleaned.empty()) continue;
    auto words = core::split_white_space(cleaned);
    if (text.empty()) {
      text = cleaned;
      for (auto w : words) remember(w);
      continue;
    }
    size_t overlap = 0;
    size_t max_k = std::min({tail.size(), words.size(), ROLLING_OVERLAP_MAX_WORDS});
    std::vector<std::string> head;
    for (size_t i = 0; i < max_k; ++i) head.push_back(normalize_word(words[i]));
    for (size_t k = max_k; k >= 1; --k) {
      if (std::equal(tail.end() - static_cast<long>(k), tail.end(), head.begin())) {
        overlap = k;
        break;
      }
    }
    if (overlap >= words.size()) continue;
    if (text.back() != ' ') text += ' ';
    for (size_t i = overlap; i < words.size(); ++i) {
      if (i > overlap) text += ' ';
      text.append(words[i]);
      remember(words[i]);
    }
  }
  return clean_segment_text(text);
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
