#include "commands/scraper/caption_formats.hpp"

#include "core/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "commands/scraper/caption_markup.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace {
using core::json;

// Powers of ten a double holds exactly: dividing an exact whole number by one is correctly rounded.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Digits with at most one '.' between digits, 15 digits at most: the quotient of two doubles that are
// both exact, which is correctly rounded as a full decimal reader rounds; nothing for anything else.
std::optional<double> parse_plain_decimal(std::string_view s) {
  uint64_t mantissa = 0;
  size_t digits = 0, point = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
    } else if (c == '.' && point == std::string_view::npos && i > 0 && i + 1 < s.size()) {
      point = i;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || digits > 15) return std::nullopt;
  if (point == std::string_view::npos) return static_cast<double>(mantissa);
  return static_cast<double>(mantissa) / kPowersOfTen[s.size() - point - 1];
}

// A decimal floating-point number with an optional sign and nothing around it.
std::optional<double> parse_decimal(std::string_view s) {
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  if (auto plain = parse_plain_decimal(s)) return plain;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest value, as a decimal reader rounds.
    bool negative = s.front() == '-';
    bool tiny = s.find_first_of("eE") != std::string_view::npos && s[s.find_first_of("eE") + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Finds a key given twice in one object, without building the document.
class DuplicateKeyFinder : public nlohmann::json_sax<json> {
 public:
  bool duplicate = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    auto& keys = open_.back();
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) {
      duplicate = true;
      return false;  // nothing more to learn
    }
    keys.push_back(k);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::vector<std::string>> open_;  // objects hold few keys: a list beats a set
};

// The document as JSON, refusing a key given twice in any object.
std::optional<json> parse_without_duplicate_keys(std::string_view body) {
  DuplicateKeyFinder finder;
  if (!json::sax_parse(body.begin(), body.end(), &finder) || finder.duplicate) return std::nullopt;
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// A member that is absent or null counts as missing; `ok` turns false on a value of another kind.
const json* optional_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::optional<int64_t>> read_milliseconds(const json& event, const char* key) {
  const json* v = optional_member(event, key);
  if (!v) return std::optional<int64_t>{};
  if (!v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return std::optional<int64_t>{v->get<int64_t>()};
}

bool joins_without_blank(char first) {
  switch (first) {
    case '!': case '"': case '\'': case ',': case '-': case '.': case ':': case ';': case '?': case ' ':
      return true;
    default:
      return false;
  }
}

// One json3 event's pieces joined into its text.
std::string join_pieces(std::span<const std::string> pieces) {
  std::string text;
  size_t room = pieces.size();
  for (const std::string& piece : pieces) room += piece.size();
  text.reserve(room);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (i > 0) {
      bool after_joiner = !text.empty() && (text.back() == '\'' || text.back() == '-' || text.back() == ' ');
      bool before_joiner = !piece.empty() && joins_without_blank(piece.front());
      if (!after_joiner && !before_joiner) text += ' ';
    }
    text += piece;
  }
  std::string_view trimmed = core::trim_white_space(text);
  if (trimmed.size() == text.size()) return text;
  return std::string(trimmed);
}
}  // namespace

namespace {
// The general json3 reader: the document through the JSON library, then checked member by member.
std::optional<std::vector<TranscriptSegment>> parse_json3_by_document(std::string_view body) {
  auto doc = parse_without_duplicate_keys(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json* events = optional_member(*doc, "events");
  if (!events) return std::nullopt;
  if (!events->is_array()) return std::nullopt;

  // The whole document is checked before any segment counts: one wrong kind makes it unreadable.
  std::vector<TranscriptSegment> segments;
  for (const auto& event : *events) {
    if (!event.is_object()) return std::nullopt;
    auto start = read_milliseconds(event, "tStartMs");
    auto duration = read_milliseconds(event, "dDurationMs");
    if (!start || !duration) return std::nullopt;
    const json* segs = optional_member(event, "segs");
    if (!segs) continue;
    if (!segs->is_array()) return std::nullopt;
    std::vector<std::string> pieces;
    for (const auto& seg : *segs) {
      if (!seg.is_object()) return std::nullopt;
      const json* utf8 = optional_member(seg, "utf8");
      if (!utf8) continue;
      if (!utf8->is_string()) return std::nullopt;
      std::string piece = strip_tags(utf8->get_ref<const std::string&>());
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    std::string text = join_pieces(pieces);
    if (text.empty()) continue;
    segments.push_back({static_cast<double>(start->value_or(0)) / 1000.0,
                        static_cast<double>(duration->value_or(0)) / 1000.0, std::move(text)});
  }
  if (segments.empty()) return std::nullopt;
  return segments;
}

// ---- The same reading in one pass of a fast strict parser, for the documents caption tracks are.
// simdjson's On-Demand first stage checks the UTF-8, finds the strings (they are closed and hold no
// control character) and lists the tokens: structural characters and the first byte of each string,
// number and literal. One pass over those tokens then checks the grammar, reads every scalar as the
// general reader reads it, checks every object for a key given twice and reads the events. It answers
// only when the document is well-formed for it and every member has the kind wanted; anything else (a
// number it cannot hold, a byte-order mark, a NUL after the document, a wrong kind, no segment) goes the
// general way, which gives the answer, so both agree on every input.
namespace ondemand = simdjson::ondemand;

// Objects and arrays nested deeper than this go the general way.
constexpr int kMaxFastDepth = 256;

// The keys of one object met so far; objects hold few keys.
class KeySet {
 public:
  // False when the key was met before.
  bool add(std::string_view key) {
    if (count_ == kInline) return add_to_set(key);
    for (size_t i = 0; i < count_; ++i)
      if (inline_[i].size == key.size() && std::memcmp(inline_[i].data, key.data(), key.size()) == 0) return false;
    inline_[count_++] = {key.data(), key.size()};
    return true;
  }

 private:
  struct Key {
    const char* data;
    size_t size;
  };
  static constexpr size_t kInline = 16;

  [[gnu::noinline]] bool add_to_set(std::string_view key) {
    if (!more_) {
      more_.emplace();
      for (const auto& k : inline_) more_->emplace(k.data, k.size);
    }
    return more_->insert(key).second;
  }

  Key inline_[kInline];  // the first count_ are set
  size_t count_ = 0;
  std::optional<std::unordered_set<std::string_view>> more_;
};

// The body followed by the zeroed padding the parser reads past the end, in a buffer kept per thread.
simdjson::padded_string_view padded_copy(std::string_view body) {
  thread_local std::unique_ptr<char[]> buffer;
  thread_local size_t room = 0;
  size_t wanted = body.size() + simdjson::SIMDJSON_PADDING;
  if (room < wanted) {
    buffer.reset(new char[wanted]);
    room = wanted;
  }
  std::memcpy(buffer.get(), body.data(), body.size());
  std::memset(buffer.get() + body.size(), 0, simdjson::SIMDJSON_PADDING);
  return simdjson::padded_string_view(buffer.get(), body.size(), room);
}

// What may follow a number or a literal: white space, or the ',', '}' or ']' after a value.
bool ends_value(char c) {
  return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the key is the name, compared in a few whole-word loads.
template <size_t N>
bool is_key(std::string_view key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// The end of the JSON number starting at `p`, or null when it is not one; `whole` tells whether it has
// neither fraction nor exponent.
const char* scan_number(const char* p, bool& whole) {
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    while (is_digit(*p)) ++p;
  } else {
    return nullptr;
  }
  whole = true;
  if (*p == '.') {
    if (!is_digit(*++p)) return nullptr;
    while (is_digit(*p)) ++p;
    whole = false;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return nullptr;
    while (is_digit(*p)) ++p;
    whole = false;
  }
  return ends_value(*p) ? p : nullptr;
}

// The first '"' or '\\' at or after `p`; the document's padding lets it read whole blocks past a string's
// end, and every string is closed.
const char* find_quote_or_backslash(const char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (;; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash))));
    if (mask) return p + __builtin_ctz(mask);
  }
#else
  while (*p != '"' && *p != '\\') ++p;
  return p;
#endif
}

// Reads the token list of one document. Each read takes the value whose first token it is given.
class FastReader {
 public:
  // `tokens` stands at the first token of `body`, whose padding follows it.
  FastReader(ondemand::json_iterator& tokens, simdjson::padded_string_view body)
      : tokens_(tokens), position_(tokens.position()), body_(body.data()), size_(body.size()) {}

  // The next token: where it starts in the body. Past the last one the first stage lists the end of the
  // body, where the padding's zero byte fits no rule.
  const char* next() { return body_ + *position_++; }

  // Whether every token is taken.
  bool at_end() const { return *position_ == size_; }

  // The members of the object whose '{' is taken: on_member(key, value's first token) reads each value.
  template <class OnMember>
  bool object(int depth, OnMember&& on_member) {
    if (depth > kMaxFastDepth) return false;
    const char* t = next();
    if (*t == '}') return true;
    KeySet keys;
    for (;;) {
      std::string_view key = string(t);
      if (!key.data() || !keys.add(key) || *next() != ':' || !on_member(key, next())) return false;
      t = next();
      if (*t == '}') return true;
      if (*t != ',') return false;
      t = next();
    }
  }

  // The items of the array whose '[' is taken: on_item(item's first token) reads each.
  template <class OnItem>
  bool array(int depth, OnItem&& on_item) {
    if (depth > kMaxFastDepth) return false;
    const char* t = next();
    if (*t == ']') return true;
    for (;;) {
      if (!on_item(t)) return false;
      t = next();
      if (*t == ']') return true;
      if (*t != ',') return false;
      t = next();
    }
  }

  // Any value, checked throughout.
  bool value(const char* t, int depth) {
    switch (*t) {
      case '{':
        return object(depth, [&](std::string_view, const char* v) { return value(v, depth + 1); });
      case '[':
        return array(depth, [&](const char* v) { return value(v, depth + 1); });
      case '"':
        return string(t).data() != nullptr;
      case 't':
        return literal(t, "true");
      case 'f':
        return literal(t, "false");
      case 'n':
        return null(t);
      default:
        return number(t);
    }
  }

  // A string, unescaped, or no data when it does not read. One without a backslash is its bytes in the
  // body; one with a backslash is unescaped by the parser, which refuses a bad escape or a lone surrogate.
  std::string_view string(const char* t) {
    if (*t != '"') return {};
    const char* begin = t + 1;
    const char* p = find_quote_or_backslash(begin);
    if (*p == '"') return std::string_view(begin, static_cast<size_t>(p - begin));
    std::string_view out;
    if (tokens_.unescape(ondemand::raw_json_string(reinterpret_cast<const uint8_t*>(begin))).get(out)) return {};
    return out;
  }

  bool null(const char* t) { return literal(t, "null"); }

  // A number the general reader takes: its grammar, and a value a double holds.
  bool number(const char* t) {
    bool whole;
    const char* end = scan_number(t, whole);
    if (!end) return false;
    size_t length = static_cast<size_t>(end - t);  // below 10^300 with so few characters
    if (length <= 300 && (whole || (std::find(t, end, 'e') == end && std::find(t, end, 'E') == end))) return true;
    double v;
    auto [stop, ec] = std::from_chars(t, end, v);
    return stop == end && ec == std::errc();  // out of range either way goes the general way
  }

  // A time in milliseconds: null, or a whole number that fits 64 bits as the general reader holds it.
  bool milliseconds(const char* t, std::optional<int64_t>& out) {
    if (*t == 'n') return null(t);
    const char* digits = t + (*t == '-');
    const char* p = digits;
    uint64_t ms = 0;
    while (is_digit(*p)) ms = ms * 10 + static_cast<uint64_t>(*p++ - '0');
    size_t count = static_cast<size_t>(p - digits);
    // A fraction or an exponent ends the digits where no value may end: no whole number, no time.
    if (count == 0 || (count > 1 && *digits == '0') || !ends_value(*p)) return false;
    if (count > 18) {  // may not fit: read again with the range checked
      int64_t wide;
      if (std::from_chars(t, p, wide).ec != std::errc()) return false;
      out = wide;
      return true;
    }
    out = *t == '-' ? -static_cast<int64_t>(ms) : static_cast<int64_t>(ms);
    return true;
  }

 private:
  template <size_t N>
  static bool literal(const char* t, const char (&word)[N]) {
    return std::memcmp(t, word, N - 1) == 0 && ends_value(t[N - 1]);
  }

  ondemand::json_iterator& tokens_;  // unescapes strings into the parser's buffer
  ondemand::token_position position_;
  const char* body_;
  size_t size_;
};

// One event's pieces, stripped of tags, in pieces[count, ...); a null list has none.
bool read_segs_fast(FastReader& reader, const char* t, std::vector<std::string>& pieces, size_t& count) {
  if (*t == 'n') return reader.null(t);
  if (*t != '[') return false;
  return reader.array(4, [&](const char* seg) {
    if (*seg != '{') return false;
    std::string_view utf8;  // no data when absent or null
    bool ok = reader.object(5, [&](std::string_view key, const char* v) {
      if (!is_key(key, "utf8")) return reader.value(v, 6);
      if (*v == 'n') return reader.null(v);
      utf8 = reader.string(v);
      return utf8.data() != nullptr;
    });
    if (!ok) return false;
    if (utf8.data()) {
      if (count == pieces.size()) pieces.emplace_back();
      strip_tags_into(utf8, pieces[count]);
      if (!pieces[count].empty()) ++count;
    }
    return true;
  });
}

bool read_event_fast(FastReader& reader, const char* t, std::vector<TranscriptSegment>& segments,
                     std::vector<std::string>& pieces) {
  if (*t != '{') return false;
  std::optional<int64_t> start, duration;
  size_t count = 0;  // pieces[0, count) hold this event's pieces; the strings are kept for their room
  bool ok = reader.object(3, [&](std::string_view key, const char* v) {
    if (is_key(key, "tStartMs")) return reader.milliseconds(v, start);
    if (is_key(key, "dDurationMs")) return reader.milliseconds(v, duration);
    if (is_key(key, "segs")) return read_segs_fast(reader, v, pieces, count);
    return reader.value(v, 4);
  });
  if (!ok) return false;
  std::string text = join_pieces(std::span<const std::string>(pieces.data(), count));
  if (!text.empty())
    segments.push_back({static_cast<double>(start.value_or(0)) / 1000.0,
                        static_cast<double>(duration.value_or(0)) / 1000.0, std::move(text)});
  return true;
}

std::optional<std::vector<TranscriptSegment>> parse_json3_fast(std::string_view body) {
  thread_local ondemand::parser parser;
  simdjson::padded_string_view padded = padded_copy(body);
  ondemand::json_iterator tokens;
  if (parser.iterate_raw(padded).get(tokens)) return std::nullopt;
  FastReader reader(tokens, padded);
  std::vector<TranscriptSegment> segments;
  segments.reserve(body.size() / 128);  // about the size of an event
  std::vector<std::string> pieces;
  bool has_events = false;
  bool ok = *reader.next() == '{' && reader.object(1, [&](std::string_view key, const char* v) {
    if (!is_key(key, "events")) return reader.value(v, 2);
    has_events = true;
    return *v == '[' && reader.array(2, [&](const char* event) {
      return read_event_fast(reader, event, segments, pieces);
    });
  });
  // After the document's '}' nothing but white space is left, so no token either.
  if (!ok || !reader.at_end() || !has_events || segments.empty()) return std::nullopt;
  return segments;
}

// Whether the body can be a JSON object at all: an optional byte-order mark, JSON white space, '{'.
bool may_be_json_object(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  size_t i = body.find_first_not_of(" \t\n\r");
  return i != std::string_view::npos && body[i] == '{';
}
}  // namespace

std::optional<std::vector<TranscriptSegment>> parse_json3_segments(std::string_view body) {
  if (!may_be_json_object(body)) return std::nullopt;
  if (auto segments = parse_json3_fast(body)) return segments;
  return parse_json3_by_document(body);
}

namespace {
// The value of the first `name="..."` in the tag (a plain substring search, as a lenient reader does).
std::optional<std::string_view> find_xml_attribute(std::string_view tag, std::string_view name) {
  for (size_t from = 0;;) {
    size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    size_t start = at + name.size();
    if (tag.substr(start, 2) != "=\"") {
      from = at + 1;
      continue;
    }
    start += 2;
    size_t end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(start, end - start);
  }
}

// The first `tag` in s[from, size) that starts with '<', or npos.
size_t find_tag(std::string_view s, size_t from, std::string_view tag) {
  for (size_t at = find_char(s, from, '<'); at != std::string_view::npos; at = find_char(s, at + 1, '<'))
    if (at + 1 < s.size() && s[at + 1] == tag[1] && s.substr(at, tag.size()) == tag) return at;
  return std::string_view::npos;
}

// One line after another, without its "\r\n" or "\n".
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (done_ || pos_ >= text_.size()) return false;
    size_t nl = find_char(text_, pos_, '\n');
    if (nl == std::string_view::npos) {
      line = text_.substr(pos_);
      done_ = true;
    } else {
      line = text_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool done_ = false;
};
}  // namespace

namespace {
// Whether "<text" occurs anywhere: looked for sixteen places at a time where SSE2 is there, since a
// WebVTT body is searched whole before it is read.
bool holds_text_element(std::string_view body) {
  const char* p = body.data();
  size_t n = body.size(), i = 0;
#if defined(__SSE2__)
  // Where "<t" starts in the sixteen places from `at`.
  auto starts_at = [&](size_t at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('<')), _mm_cmpeq_epi8(next, _mm_set1_epi8('t')))));
  };
  for (; i + 33 <= n; i += 32) {  // two blocks a turn
    unsigned starts = starts_at(i) | starts_at(i + 16) << 16;
    for (; starts; starts &= starts - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(starts));
      if (body.substr(at, 5) == "<text") return true;
    }
  }
#endif
  return body.find("<text", i) != std::string_view::npos;
}
}  // namespace

std::optional<std::string> read_xml_attribute(std::string_view tag, std::string_view name) {
  auto value = find_xml_attribute(tag, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

core::Result<std::vector<TranscriptSegment>> parse_xml_segments(std::string_view body) {
  std::vector<TranscriptSegment> segments;
  segments.reserve(body.size() / 128);  // about the size of an element, as for WebVTT's cues
  auto seconds = [](std::optional<std::string_view> v) { return v ? parse_decimal(*v).value_or(0.0) : 0.0; };
  size_t pos = 0;
  for (;;) {
    size_t open = find_tag(body, pos, "<text ");
    if (open == std::string_view::npos) break;
    size_t gt = find_char(body, open, '>');
    if (gt == std::string_view::npos) break;
    std::string_view tag = body.substr(open, gt - open);
    double start = seconds(find_xml_attribute(tag, "start"));
    double duration = seconds(find_xml_attribute(tag, "dur"));
    size_t close = find_tag(body, gt + 1, "</text>");
    // None here means none after any later element either: nothing more to find.
    if (close == std::string_view::npos) break;
    std::string text = strip_tags(body.substr(gt + 1, close - gt - 1));
    pos = close + 7;
    if (!text.empty()) segments.push_back({start, duration, std::move(text)});
  }
  if (segments.empty()) return core::err("No transcript segments found in XML.");
  return segments;
}

namespace {
// "hh:mm:ss.fff" or "mm:ss.fff" of plain digits (at most 15 to a part, a '.' between digits of the
// last part only): the same values and sums as the general reading below, in one pass.
// "hh:mm:ss.fff" itself, the form nearly every cue time has, at `t` (twelve bytes): its seconds in
// `out`, false for anything else. Inline, since every timing line reads two.
inline bool read_clock_time(const char* t, double& out) {
  uint64_t head;  // "hh:mm:ss"
  uint32_t tail;  // ".fff"
  std::memcpy(&head, t, 8);
  std::memcpy(&tail, t + 8, 4);
  // Every digit place holds 0x30 to 0x39 (adding 6 keeps the high half 3 only for those), and the
  // marks stand where they belong. The bytes are in memory order, the first the lowest.
  constexpr uint64_t kHeadDigits = 0xFFFF00FFFF00FFFFull, kHeadHigh = 0xF0F000F0F000F0F0ull;
  constexpr uint64_t kHeadWant = 0x30303A30303A3030ull;  // "00:00:00"
  constexpr uint32_t kTailDigits = 0xFFFFFF00u, kTailHigh = 0xF0F0F000u, kTailWant = 0x3030302Eu;  // ".000"
  bool ok = ((head & ~kHeadDigits) | (head & kHeadHigh)) == (kHeadWant & (~kHeadDigits | kHeadHigh)) &&
            ((head + (0x0606060606060606ull & kHeadDigits)) & kHeadHigh) == (kHeadWant & kHeadHigh) &&
            ((tail & ~kTailDigits) | (tail & kTailHigh)) == (kTailWant & (~kTailDigits | kTailHigh)) &&
            ((tail + (0x06060606u & kTailDigits)) & kTailHigh) == (kTailWant & kTailHigh);
  auto digit = [&](size_t i) { return static_cast<unsigned>(t[i] - '0'); };
  if constexpr (std::endian::native != std::endian::little) {
    ok = t[2] == ':' && t[5] == ':' && t[8] == '.';
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) ok &= digit(i) <= 9;
  }
  if (!ok) return false;
  unsigned hours = digit(0) * 10 + digit(1), minutes = digit(3) * 10 + digit(4);
  unsigned millis = (digit(6) * 10 + digit(7)) * 1000 + digit(9) * 100 + digit(10) * 10 + digit(11);
  out = static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + millis / 1e3;
  return true;
}

std::optional<double> read_plain_cue_time(std::string_view t) {
  if (double seconds; t.size() == 12 && read_clock_time(t.data(), seconds)) return seconds;
  uint64_t done[2] = {}, value = 0;  // the finished parts; the part being read
  size_t parts = 1, digits = 0, decimals = 0;
  bool point = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      decimals += point;
    } else if (c == ':' && !point && parts < 3 && digits > 0 && digits <= 15) {
      done[parts - 1] = value;
      ++parts;
      value = 0;
      digits = 0;
    } else if (c == '.' && !point && digits > 0) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (parts < 2 || digits == 0 || digits > 15 || (point && decimals == 0)) return std::nullopt;
  double seconds = static_cast<double>(value);
  if (point) seconds /= kPowersOfTen[decimals];
  if (parts == 2) return static_cast<double>(done[0]) * 60 + seconds;
  return static_cast<double>(done[0]) * 3600 + static_cast<double>(done[1]) * 60 + seconds;
}
}  // namespace

double parse_cue_timestamp(std::string_view t) {
  if (auto plain = read_plain_cue_time(t)) return *plain;
  std::string_view parts[3];
  size_t count = 0, start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != ':') continue;
    if (count == 3) return 0;  // more than three parts
    parts[count++] = t.substr(start, i - start);
    start = i + 1;
  }
  if (count != 2 && count != 3) return 0;
  auto number = [](std::string_view p) { return parse_decimal(p).value_or(0.0); };
  std::string_view last = parts[count - 1];
  double seconds;
  if (std::find(last.begin(), last.end(), ',') == last.end()) {
    seconds = number(last);
  } else {
    std::string secs(last);
    std::replace(secs.begin(), secs.end(), ',', '.');
    seconds = number(secs);
  }
  if (count == 2) return number(parts[0]) * 60 + seconds;
  return number(parts[0]) * 3600 + number(parts[1]) * 60 + seconds;
}

namespace {
// Whether the line is empty or white space only; a line that starts with a visible ASCII character
// is decided at once.
bool is_blank_line(std::string_view line) {
  if (line.empty()) return true;
  if (!line.empty() && static_cast<unsigned char>(line[0]) > ' ' && static_cast<unsigned char>(line[0]) < 0x80)
    return false;
  return core::trim_white_space(line).empty();
}

// The start and end of a timing line in the form nearly every cue has, "hh:mm:ss.fff --> hh:mm:ss.fff"
// with nothing or a blank or tab and the settings after it; nothing for any other line.
std::optional<std::pair<double, double>> read_plain_timing_line(std::string_view line) {
  if (line.size() < 29 || line.substr(12, 5) != " --> ") return std::nullopt;
  if (line.size() > 29 && line[29] != ' ' && line[29] != '\t') return std::nullopt;
  if (double start, end; read_clock_time(line.data(), start) && read_clock_time(line.data() + 17, end))
    return std::pair{start, end};
  auto start = read_plain_cue_time(line.substr(0, 12));
  if (!start) return std::nullopt;
  auto end = read_plain_cue_time(line.substr(17, 12));
  if (!end) return std::nullopt;
  return std::pair{*start, *end};
}
}  // namespace

core::Result<std::vector<TranscriptSegment>> parse_vtt_segments(std::string_view text) {
  std::vector<TranscriptSegment> segments;
  segments.reserve(text.size() / 128);  // about the size of a cue with its timing line
  LineReader lines(text);
  std::string_view line;
  thread_local std::string cue;
  while (lines.next(line)) {
    double start, end;
    if (auto times = read_plain_timing_line(line)) {
      std::tie(start, end) = *times;
    } else {
      std::string_view timing = core::trim_white_space(line);
      size_t arrow = timing.find("-->");
      if (arrow == std::string_view::npos) continue;
      start = parse_cue_timestamp(core::trim_white_space(timing.substr(0, arrow)));
      std::string_view second = timing.substr(arrow + 3);
      second = second.substr(0, second.find("-->"));
      end = parse_cue_timestamp(core::first_word(second));
    }

    // The cue's text lines run to the next blank line, which goes with the cue. Each cleaned line is
    // collapsed, so lines joined with one blank are collapsed too.
    // Cleaned in a buffer kept from cue to cue; each segment then takes a string of its own size.
    cue.clear();
    while (lines.next(line) && !is_blank_line(line)) append_stripped_tags(line, cue);
    if (!cue.empty()) segments.push_back({start, end - start, std::string(cue)});
  }
  if (segments.empty()) return core::err("No transcript segments found in VTT.");
  return segments;
}

core::Result<CaptionBody> read_caption_body(std::string_view body) {
  auto whole = [](core::Result<std::vector<TranscriptSegment>> segments, bool may_roll) -> core::Result<CaptionBody> {
    if (!segments.ok()) return std::move(segments).take_error();
    return CaptionBody{std::move(segments).value(), may_roll};
  };
  if (auto segments = parse_json3_segments(body)) return CaptionBody{std::move(*segments), false};
  if (holds_text_element(body)) return whole(parse_xml_segments(body), false);
  if (body.substr(0, 6) == "WEBVTT") return whole(parse_vtt_segments(body), true);
  return core::err("Could not parse subtitle format.");
}

core::Result<std::vector<TranscriptSegment>> parse_caption_body(std::string_view body) {
  QV_TRY(read, read_caption_body(body));
  return std::move(read.segments);
}

}  // namespace commands
