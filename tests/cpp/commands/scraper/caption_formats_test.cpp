// Caption formats on real caption files: the segments each reader gives, the text after the
// rolling merge, and the order in which the readers are tried.
#include "commands/scraper/caption_formats.hpp"

#include <gtest/gtest.h>

#include "commands/scraper/caption_merge.hpp"
#include "core/unicode_text.hpp"
#include "cpp/commands/scraper/caption_fixtures.hpp"

using namespace commands;
using namespace std::string_literals;
using testsupport::read_caption_fixture;

namespace {
struct Seg {
  double start, duration;
  std::string text;
};

void expect_segments(const std::vector<TranscriptSegment>& got, const std::vector<Seg>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].start, want[i].start, 1e-9) << name << " #" << i;
    EXPECT_NEAR(got[i].duration, want[i].duration, 1e-9) << name << " #" << i;
    EXPECT_EQ(got[i].text, want[i].text) << name << " #" << i;
  }
}
}  // namespace

TEST(CaptionFormats, Json3Fixture) {
  auto segs = parse_caption_body(read_caption_fixture("handmade_edges.json3"));
  ASSERT_TRUE(segs.ok()) << segs.error();
  expect_segments(*segs,
                  {
                      {0, 1.5, "[Music]"},  // no tStartMs: starts at 0; brackets stay until the merge
                      {1.5, 2.5, "Hello, world it's"},
                      {4, 2, "a well-known fact"},
                      {6, 2, "it's great"},  // &amp;#39; and <i> inside pieces
                      {8, 3, "we meet at or later"},  // 10:30 and 62.500 removed
                      {11, 2, "wait... what?!"},
                      {13, 3, "so today we are going"},
                      {16, 3, "we are going to talk about"},
                      {19, 0, "talk about cats [Applause] and dogs"},  // no dDurationMs
                      {21, 1, "and dogs"},
                      {22, 2, "Dogs, I said"},
                      {24, 1, "we love rock'n'roll"},  // a piece without utf8 is passed over
                  },
                  "handmade_edges.json3");
  EXPECT_EQ(merge_rolling_captions(*segs),
            "Hello, world it's a well-known fact it's great we meet at or later wait... what?! so today we are going "
            "to talk about cats and dogs I said we love rock'n'roll");
}

TEST(CaptionFormats, Json3AutomaticCaptionsJoinWordPieces) {
  auto segs = parse_caption_body(read_caption_fixture("ytenglishhub_asr.json3"));
  ASSERT_TRUE(segs.ok()) << segs.error();
  ASSERT_FALSE(segs->empty());
  // The line-break events (aAppend with "\n") give nothing; word pieces join with one blank.
  EXPECT_EQ(segs->front().text, "hey in today's lesson I'm going to help");
  EXPECT_NEAR(segs->front().start, 2.399, 1e-9);
  EXPECT_NEAR(segs->front().duration, 6.801, 1e-9);
  for (const auto& s : *segs) {
    EXPECT_FALSE(s.text.empty());
    EXPECT_EQ(s.text, core::collapse_whitespace(s.text));
  }
}

TEST(CaptionFormats, TimedtextXmlFixtures) {
  struct Case {
    const char* file;
    std::vector<Seg> segments;
  } cases[] = {
      {"yta_transcript.xml",
       {{0, 1.54, "Hey, this is just a test"},
        {1.54, 4.16, "this is not the original transcript"},  // &lt;i> decoded, then removed as a tag
        {5.7, 3.239, "just something shorter, I made up for testing"}}},  // the empty element gives nothing
      {"handmade_edges.xml",
       {{0.5, 1.5, "don't stop"},
        {2, 2, "believing"},
        {5.25, 2.75, "hold on to that [Music] feeling"},
        {8, 1, "no close swallowed"},  // runs to the next </text>, swallowing the inner element
        {10, 2, "street light people"}}},
  };
  for (const auto& c : cases) {
    auto segs = parse_caption_body(read_caption_fixture(c.file));
    ASSERT_TRUE(segs.ok()) << c.file << ": " << segs.error();
    expect_segments(*segs, c.segments, c.file);
  }
}

TEST(CaptionFormats, WebVttFixtures) {
  struct Case {
    const char* file;
    std::vector<Seg> segments;
  } cases[] = {
      {"mkly_einstein.vtt",
       {{14.848, 2.502, "MAN: When we think of E equals m c-squared,"},
        {17.35, 1.402, "we have this vision of Einstein"},
        {18.752, 2.135, "as an old, wrinkly man with white hair."},
        {20.887, 5.873, "MAN 2: E equals m c-squared is not about an old Einstein."},
        {26.76, 3.403, "It's actually about a young, energetic, dynamic,"},
        {30.163, 2.069, "even a sexy Einstein."},
        {33.666, 4.472, "ACTOR AS EINSTEIN: What would I see if I rode on a beam of light?"}}},
      {"wpt_whitespace_chars.vtt", {{0, 1, "text1"}, {0, 1, "text2"}}},
      // A bare "-->" opens a cue whose text runs to the next blank line; its timing lines clean to "-->".
      {"wpt_arrows.vtt",
       {{0, 0, "--> text1 foo--> --> text2 -->foo --> text3 ---> --> text4 -->--> --> text5 --> text6"}}},
  };
  for (const auto& c : cases) {
    auto segs = parse_caption_body(read_caption_fixture(c.file));
    ASSERT_TRUE(segs.ok()) << c.file << ": " << segs.error();
    expect_segments(*segs, c.segments, c.file);
  }

  // Cue settings after the end time are ignored.
  auto align = parse_vtt_segments(read_caption_fixture("wpt_settings_align.vtt"));
  ASSERT_TRUE(align.ok());
  ASSERT_EQ(align->size(), 13u);
  for (size_t i = 0; i < align->size(); ++i) {
    EXPECT_EQ((*align)[i].text, "text" + std::to_string(i + 1));
    EXPECT_EQ((*align)[i].duration, 1.0);
  }
}

TEST(CaptionFormats, RollingAutoCaptionsMergeWithoutRepeats) {
  auto segs = parse_vtt_segments(read_caption_fixture("srtparser_youtube_rolling.vtt"));
  ASSERT_TRUE(segs.ok()) << segs.error();
  // The first cue's text follows a line of one blank, which ends the cue before its text.
  EXPECT_EQ(segs->size(), 13u);
  EXPECT_EQ(segs->front().text, "all right we are here in sunny Los");
  EXPECT_EQ((*segs)[1].text, "all right we are here in sunny Los Angeles and we're gonna be doing episode");
  EXPECT_NEAR((*segs)[1].start, 1.62, 1e-9);
  EXPECT_NEAR((*segs)[1].duration, 1.58, 1e-9);
  EXPECT_EQ(merge_rolling_captions(*segs),
            "all right we are here in sunny Los Angeles and we're gonna be doing episode on pork so we've done "
            "American barbecue pork ribs before oh yeah today we're doing pork Filipino style I am so excited for "
            "Filipino food let's go today I'm worth it we're gonna be trying");
}

// A track's text as the scraper builds it: json3 and timedtext XML never roll, so a word said again at
// a seam stays; WebVTT rolls where its cues go on from the words that ended the one before.
TEST(CaptionFormats, TrackTextKeepsWordsOfTracksThatDoNotRoll) {
  struct Case {
    const char* name;
    std::string body;
    bool may_roll;
    std::string text;
  } cases[] = {
      {"timedtext XML",
       R"(<text start="1" dur="2">We all need sleep.</text><text start="3" dur="2">Sleep is when the body repairs itself</text>)",
       false, "We all need sleep. Sleep is when the body repairs itself"},
      {"json3",
       R"({"events":[{"tStartMs":1000,"segs":[{"utf8":"We all need sleep."}]},{"tStartMs":3000,"segs":[{"utf8":"Sleep"},{"utf8":" is when the body repairs itself"}]}]})",
       false, "We all need sleep. Sleep is when the body repairs itself"},
      {"rolling Japanese WebVTT",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.990\n\u306f\u3044\u3002\n"
       "\u3048\u3001\u307e\u305a\u306f<00:00:01.500><c>\u3053\u3061\u3089</c><00:00:02.000><c>\uff15\u6708</c>\n\n"
       "00:00:02.990 --> 00:00:03.000\n\u3048\u3001\u307e\u305a\u306f\u3053\u3061\u3089\uff15\u6708\n",
       true, "\u306f\u3044\u3002 \u3048\u3001\u307e\u305a\u306f \u3053\u3061\u3089 \uff15\u6708"},
      {"manual WebVTT",
       "WEBVTT\n\n00:01.000 --> 00:03.000\nWe all need sleep.\n\n00:03.000 --> 00:05.000\nSleep is when the body\n"
       "repairs itself\n\n00:05.000 --> 00:07.000\nand the mind sorts the day.\n",
       true, "We all need sleep. Sleep is when the body repairs itself and the mind sorts the day."},
  };
  for (const auto& c : cases) {
    auto r = read_caption_body(c.body);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->may_roll, c.may_roll) << c.name;
    EXPECT_EQ(caption_track_text(r->segments, r->may_roll), c.text) << c.name;
  }

  // Real files: YouTube's automatic json3 gives each word once, and keeps every one; the rolling
  // WebVTT of automatic captions says each word once after the merge.
  for (const char* file : {"ytenglishhub_asr.json3", "handmade_edges.xml", "mkly_einstein.vtt"}) {
    auto r = read_caption_body(read_caption_fixture(file));
    ASSERT_TRUE(r.ok()) << file;
    uint64_t words = 0;
    for (const auto& s : r->segments) words += core::count_words(clean_segment_text(s.text));
    EXPECT_EQ(core::count_words(caption_track_text(r->segments, r->may_roll)), words) << file;
  }
  auto rolling = read_caption_body(read_caption_fixture("srtparser_youtube_rolling.vtt"));
  ASSERT_TRUE(rolling.ok());
  EXPECT_TRUE(rolling->may_roll);
  EXPECT_EQ(caption_track_text(rolling->segments, true), merge_rolling_captions(rolling->segments));
}

TEST(CaptionFormats, BodyDispatchAndFailures) {
  struct Case {
    std::string body;
    std::string expected;  // first segment's text, or the error
    bool ok;
  } cases[] = {
      {R"({"events":[{"tStartMs":1000,"segs":[{"utf8":"hi"}]}]})", "hi", true},
      {R"({"events":[{"segs":[{"utf8":"\n"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[]})", "Could not parse subtitle format.", false},
      // Unreadable json3 (a key twice, a fractional or exponent time, a wrong kind) falls through.
      {R"({"events":[{"segs":[{"utf8":"a"}]}],"events":null})", "Could not parse subtitle format.", false},
      {R"({"events":[{"tStartMs":1.5,"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"tStartMs":1e3,"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"segs":[{"utf8":5}]}]} <text start="1" dur="2">from xml</text>)", "from xml", true},
      {R"({"events":[{"tStartMs":null,"dDurationMs":null,"segs":[{"utf8":null},{"utf8":"x"}]}]})", "x", true},
      // What the JSON reader takes and refuses: a byte-order mark, a NUL ending the document, numbers past
      // a double's range, the largest times, a key twice deep inside a member nobody reads.
      {"\xEF\xBB\xBF{\"events\":[{\"segs\":[{\"utf8\":\"bom\"}]}]}", "bom", true},
      {"{\"events\":[{\"segs\":[{\"utf8\":\"nul\"}]}]}\0trailing"s, "nul", true},
      {R"({"x":1e400,"events":[{"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"x":1e-400,"events":[{"tStartMs":-0,"segs":[{"utf8":"tiny"}]}]})", "tiny", true},
      {R"({"events":[{"tStartMs":9223372036854775808,"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"segs":[{"utf8":"a"}],"acAsrConf":{"a":[{"k":1,"k":2}]}}]})", "Could not parse subtitle format.",
       false},
      // A key written with escapes is the key it spells, also when looking for a key twice; nesting far
      // deeper than captions do; anything but white space after the document; near-literals; escapes
      // and bytes a string may not hold; numbers a double holds or not; number grammar; the least time.
      {R"({"\u0065vents":[{"segs":[{"\u0075tf8":"escaped keys"}]}]})", "escaped keys", true},
      {R"({"events":[{"segs":[{"utf8":"a"}],"s\u0065gs":null}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"t\u0053tartMs":1.5,"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {"{\"x\":" + std::string(2000, '[') + "1" + std::string(2000, ']') + R"(,"events":[{"segs":[{"utf8":"deep"}]}]})",
       "deep", true},
      {R"({"events":[{"segs":[{"utf8":"a"}]}]} {})", "Could not parse subtitle format.", false},
      {R"({"events":[{"segs":[{"utf8":"a"}]}]}})", "Could not parse subtitle format.", false},
      {R"({"x":[truex],"events":[{"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"x":nul,"events":[{"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"segs":[{"utf8":"caf\u00e9 \ud83d\ude00"}]}]})", "caf\u00e9 \U0001F600", true},
      {R"({"events":[{"segs":[{"utf8":"\ud800"}]}]})", "Could not parse subtitle format.", false},
      {"{\"events\":[{\"segs\":[{\"utf8\":\"\xFF\"}]}]}", "Could not parse subtitle format.", false},
      {"{\"events\":[{\"segs\":[{\"utf8\":\"a\x01\"}]}]}", "Could not parse subtitle format.", false},
      {R"({"x":123456789012345678901234567890,"events":[{"segs":[{"utf8":"big"}]}]})", "big", true},
      {"{\"x\":" + std::string(400, '7') + R"(,"events":[{"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.",
       false},
      {R"({"x":01,"events":[{"segs":[{"utf8":"a"}]}]})", "Could not parse subtitle format.", false},
      {R"({"events":[{"tStartMs":-9223372036854775808,"segs":[{"utf8":"least"}]}]})", "least", true},
      {"<transcript><text start=\"1\"> </text></transcript>", "No transcript segments found in XML.", false},
      {"WEBVTT\n\n00:01.000 --> 00:02.000\n<c> </c>\n", "No transcript segments found in VTT.", false},
      {"\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nhi\n", "Could not parse subtitle format.", false},
      {"   \n ", "Could not parse subtitle format.", false},
      {"", "Could not parse subtitle format.", false},
  };
  for (const auto& c : cases) {
    auto r = parse_caption_body(c.body);
    ASSERT_EQ(r.ok(), c.ok) << c.body;
    EXPECT_EQ(r.ok() ? r->front().text : r.error(), c.expected) << c.body;
  }
}

TEST(CaptionFormats, CueTimesAndAttributes) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"00:01:02.500", 62.5}, {"01:02,5", 62.5}, {"1:00:00.000", 3600}, {"02.5", 0}, {"a:b:03", 3},
      {"1:2:3:4", 0},         {"", 0},          {"+1:00", 60},          {"00:0 1", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_cue_timestamp(c.text), c.seconds) << c.text;

  auto timing = parse_vtt_segments("WEBVTT\n\n00:00:01.000 --> 00:00:04.000 align:start position:0%\nhello\n\n"
                                   "00:00:05.000 -->\nno end\n\n00:00:06.000 --> 00:00:07.500\tline:0\na\n\n"
                                   "00:00:08.000 --> 00:00:09.000x\nb\n\n00:00:10.000 --> 00:00:11.000-->\nc\n\n"
                                   " 00:00:12.000 --> 00:00:13,000 \nd\n\n"
                                   // Timing lines of the usual length that are not of the usual form.
                                   "00:00:1a.000 --> 00:00:15.000\ne\n\n00:00:16.000 --> 00:00:17:000\nf\n\n"
                                   "00:00:18,000 --> 00:00:19.250\ng\n\n99:59:59.999 --> 00:01:00.5000\nh\n");
  ASSERT_TRUE(timing.ok());
  expect_segments(*timing,
                  {{1, 3, "hello"}, {5, -5, "no end"}, {6, 1.5, "a"}, {8, -8, "b"}, {10, 1, "c"}, {12, 1, "d"},
                   {0, 15, "e"}, {16, -16, "f"}, {18, 1.25, "g"}, {359999.999, 60.5 - 359999.999, "h"}},
                  "timing");
  // The usual form's seconds are the sum the general reading makes, to the last bit.
  EXPECT_EQ((*timing)[9].start, 99 * 3600.0 + 59 * 60.0 + 59999 / 1e3);

  EXPECT_EQ(read_xml_attribute("<text start=\"1.5\" dur=\"2\"", "start"), "1.5");
  EXPECT_EQ(read_xml_attribute("<text xstart=\"7\" start=\"1\"", "start"), "7");  // plain substring search
  EXPECT_EQ(read_xml_attribute("<text start=1", "start"), std::nullopt);
  EXPECT_EQ(read_xml_attribute("<text start=\"1", "start"), std::nullopt);
}
