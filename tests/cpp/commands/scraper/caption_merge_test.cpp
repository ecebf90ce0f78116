// A track's text: annotations, word forms and the rolling merge.
#include "commands/scraper/caption_merge.hpp"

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

TEST(CaptionMerge, CleanSegmentText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"[Music] hello [Applause]", "hello"},
      {"a ]b", "a b"},
      {"keep [unclosed rest", "keep"},
      {"[x]  two  blanks 10:30", "two blanks"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_segment_text(c.in), c.out) << c.in;
}

TEST(CaptionMerge, NormalizeWord) {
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

TEST(CaptionMerge, MergeRollingCaptions) {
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
      // Words across sixteen-byte blocks, equal only in their comparison forms.
      {{"we are going to the Market today", "the market today and tomorrow"},
       "we are going to the Market today and tomorrow"},
      {{"so here is one more caption that Rolls On", "that rolls on, and ON again"},
       "so here is one more caption that Rolls On and ON again"},
      {{"a caption with caf\u00e9 au lait here", "CAF\u00c9 au lait here and there"},
       "a caption with caf\u00e9 au lait here CAF\u00c9 au lait here and there"},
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
TEST(CaptionMerge, TrackTextMergesOnlyRollingTracks) {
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
