// Text clean-up: entities, tags, timestamp-like numbers (Unicode-aware), annotations, word forms,
// the rolling merge and the page title.
#include "commands/scraper/caption_text.hpp"

#include <gtest/gtest.h>

#include "core/unicode_text.hpp"

using namespace commands;

namespace {
// Captions with no timing: what the merges look at is their text alone.
std::vector<TranscriptSegment> segs(std::vector<std::string> texts) {
  std::vector<TranscriptSegment> out;
  for (auto& t : texts) out.push_back({0, 0, t});
  return out;
}
}  // namespace

TEST(CaptionText, CleanUpFunctions) {
  struct Case {
    const char* fn;
    std::string in, out;
  } cases[] = {
      {"entities", "&amp;lt;b&amp;gt; &amp;#39;x&apos; &quot;y&quot;\nz ", "<b> 'x' \"y\" z"},
      {"tags", "<c>hello</c> <00:00:02.000>world", "hello world"},
      {"tags", "&lt;i&gt;encoded&lt;/i&gt; tag", "encoded tag"},
      {"tags", "a <b\nc> d", "a d"},
      {"tags", "a<>b <i>c</i>", "a<>b c"},  // a tag holds at least one character
      {"tags", "<a<b>c> d", "c> d"},        // up to the first '>'
      {"tags", "x < y", "x < y"},
      {"tags", "\xFF<b>x</b> 10:30", "\xFF x"},  // not UTF-8: the same result
      {"tags", "&amp;amp;lt; &amp;&lt;b&gt; &amp;quot;", "&amp;lt; & \""},
      {"tags", "&lt;&gt;x&lt;i&gt;", "<>x"},
      // Entities and tags in one reading: an encoded '>' ends a written tag and the other way round.
      {"tags", "<a&gt;b", "b"},
      {"tags", "<b &gt; c> d", "c> d"},
      {"tags", "&lt;\u00e9&gt;caf\u00e9", "caf\u00e9"},
      {"tags", "&lt;i \xFF&gt;x", "<i \xFF>x"},  // not UTF-8 inside an encoded tag
      {"tags", "&lt;i 10:30", "<i"},
      {"timestamps", "meet at 10:30 today", "meet at today"},
      {"timestamps", "at 1:02:03.456 or 00:01,500 or 62.500 or 1.500", "at or or or 1.500"},
      {"timestamps", "cue 12 --> 34 end", "cue end"},
      {"timestamps", "x12:34y and 12:345", "x12:34y and 12:345"},  // no word boundary around them
      {"timestamps", "\u0661\u0660:\u0663\u0660 pm", "pm"},        // Arabic-Indic digits are digits
      {"timestamps", "\u00e912:34", "\u00e912:34"},                // é is a word character: no boundary
      {"timestamps", "\u00a0a\u2003 b\u3000", "a b"},              // Unicode white space collapses
      {"timestamps", "12:30\u00a0pm", "pm"},
      {"timestamps", "at 10:30 \u00e9t\u00e9", "at \u00e9t\u00e9"},
      {"timestamps", "9\u00a0--> 10 a", "a"},
      {"timestamps", "\xFF 10:30", "\xFF"},
      {"timestamps", "1:2:3 12:34:56:78", "1:2:3 :78"},
      {"timestamps", "5 --> 6 --> 7", "--> 7"},
      {"timestamps", "12.345:10 x", ":10 x"},
      {"timestamps", "1:23.456 1:23:45,678 1:23:4", ":4"},
      {"timestamps", "12:34,567x 12:34.5678", ",567x .5678"},
      {"timestamps", "a_12:30 _", "a_12:30 _"},
      {"segment", "[Music] hello [Applause]", "hello"},
      {"segment", "a ]b", "a b"},
      {"segment", "keep [unclosed rest", "keep"},
      {"segment", "[x]  two  blanks 10:30", "two blanks"},
      {"segment", "", ""},
  };
  for (const auto& c : cases) {
    std::string fn = c.fn;
    std::string got = fn == "entities"     ? decode_html_entities(c.in)
                      : fn == "tags"       ? strip_tags(c.in)
                      : fn == "timestamps" ? strip_timestamps(c.in)
                                           : clean_segment_text(c.in);
    EXPECT_EQ(got, c.out) << fn << ": " << c.in;
  }
}

TEST(CaptionText, NormalizeWord) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Going,", "going"}, {"\"Hello!\"", "hello"}, {"...", ""}, {"'tis", "'tis"},
      {"\u00c9COLE", "\u00c9cole"},  // only ASCII capitals are lowered
      {"\u00bfQu\u00e9?", "qu\u00e9"}, {"\u0663\u0664", "\u0663\u0664"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_word(c.in), c.out) << c.in;
}

TEST(CaptionText, MergeRollingCaptions) {
  struct Case {
    std::vector<std::string> texts;
    std::string merged;
  } cases[] = {
      {{"so today we are going", "we are going to talk about", "talk about cats"},
       "so today we are going to talk about cats"},
      {{"one two three", "two three"}, "one two three"},  // only repeats: adds nothing
      {{"we are Going,", "going home"}, "we are Going, home"},
      {{"[Music]", "  ", "hello there", "[Applause]"}, "hello there"},
      {{"a b a b", "a b a b c"}, "a b a b c"},  // the longest overlap wins
      // Segments that are mostly blanks, as text from elsewhere may be: more words than half its bytes.
      {{"x          y", " \t  x   y \t z      ", "         "}, "x y z"},
      {{}, ""},
      // Word-timing tags split a line of a language written without blanks; its repetition in the
      // next caption is one piece. An overlap that differs only in blanks is still an overlap.
      {{"\u306f\u3044\u3002 \u3048\u3001\u307e\u305a\u306f \u3053\u3061\u3089 \uff15\u6708",
        "\u3048\u3001\u307e\u305a\u306f\u3053\u3061\u3089\uff15\u6708"},
       "\u306f\u3044\u3002 \u3048\u3001\u307e\u305a\u306f \u3053\u3061\u3089 \uff15\u6708"},
      {{"\u6211\u4eec \u4eca\u5929 \u6765", "\u6211\u4eec\u4eca\u5929\u6765 \u8c08\u8c08",
        "\u6211\u4eec\u4eca\u5929\u6765\u8c08\u8c08 \u732b"},
       "\u6211\u4eec \u4eca\u5929 \u6765 \u8c08\u8c08 \u732b"},
      {{"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \u0e04\u0e23\u0e31\u0e1a",
        "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a \u0e27\u0e31\u0e19\u0e19\u0e35\u0e49"},
       "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \u0e04\u0e23\u0e31\u0e1a \u0e27\u0e31\u0e19\u0e19\u0e35\u0e49"},
      {{"we need some thing", "Something new"}, "we need some thing new"},
      {{"a b c", "bc. d e"}, "a b c d e"},
      {{"no overlap here", "at all"}, "no overlap here at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_rolling_captions(segs(c.texts)), c.merged);

  // Overlaps longer than 24 words are not looked for.
  std::string words25;
  for (int i = 0; i < 25; ++i) words25 += "w" + std::to_string(i) + " ";
  auto merged = merge_rolling_captions(segs({words25, words25}));
  EXPECT_EQ(core::count_words(merged), 50u);
  auto merged24 = merge_rolling_captions(segs({"x " + words25, words25.substr(words25.find(' ') + 1)}));
  EXPECT_EQ(core::count_words(merged24), 26u);
}

// Only a track that may roll and does, at most of its seams, loses the words a caption repeats.
TEST(CaptionText, TrackTextMergesOnlyRollingTracks) {
  struct Case {
    std::vector<std::string> texts;
    bool may_roll;
    std::string text;
  } cases[] = {
      {{"We all need sleep.", "Sleep is when the body repairs itself"}, false,
       "We all need sleep. Sleep is when the body repairs itself"},
      {{"so today we are going", "we are going to talk about", "talk about cats"}, false,
       "so today we are going we are going to talk about talk about cats"},
      {{"so today we are going", "we are going to talk about", "talk about cats"}, true,
       "so today we are going to talk about cats"},
      {{"hello there", "there general [Music] kenobi"}, true, "hello there general kenobi"},
      // One seam of two repeats a word: the captions do not roll, every word stays.
      {{"We all need sleep.", "Sleep is when the body repairs itself", "and the mind sorts the day."}, true,
       "We all need sleep. Sleep is when the body repairs itself and the mind sorts the day."},
      {{"[Music]", "  one  ", "[Applause]"}, false, "one"},
      {{}, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(caption_track_text(segs(c.texts), c.may_roll), c.text) << c.texts.front() << " " << c.may_roll;
}

TEST(CaptionText, VideoTitle) {
  struct Case {
    const char* page;
    const char* title;
  } cases[] = {
      {"<meta property=\"og:title\" content=\"Tom &amp; Jerry\"><title>x</title>", "Tom & Jerry"},
      {"<title>  My video - YouTube - YouTube  </title>", "My video"},
      {"<title>Tom &amp; Jerry - YouTube </title>", "Tom &amp; Jerry"},  // no decoding on this path
      {"<title>a - YouTube  - YouTube</title>", "a - YouTube "},          // not trimmed again
      {"<meta property=\"og:title\"><title>Fallback</title>", "Fallback"},
      {"<title>never closed", "Unknown Title"},
      {"", "Unknown Title"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_video_title(c.page), c.title) << c.page;
}
