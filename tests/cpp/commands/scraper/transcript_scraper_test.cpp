// The transcript scraper against the fake yt-dlp and the fake YouTube site: yt-dlp first, the watch
// page after any failure, the track choice, the refused ids and the private temporary folders.
#include "commands/scraper/transcript_scraper.hpp"

#include <gtest/gtest.h>

#include "core/unicode_text.hpp"
#include "cpp/commands/youtube_fakes_env.hpp"

using core::json;
using namespace commands;
using testsupport::YoutubeFakesEnv;

namespace {
// json3 never rolls: the hand-made file's repeated words at its seams are all kept.
const char* kHandmadeJson3Text =
    "Hello, world it's a well-known fact it's great we meet at or later wait... what?! so today we are going we "
    "are going to talk about talk about cats and dogs and dogs Dogs, I said we love rock'n'roll";
// There are two cues whose seam repeats "there". On the yt-dlp path the expected text is "hello
// there general kenobi": the repeat and the [Music] annotation are gone, while the segments keep
// the cue text as parsed.
const char* kVtt = "WEBVTT\nKind: captions\n\n00:00:01.000 --> 00:00:02.000\nhello there\n\n"
                   "00:00:02.000 --> 00:00:03.000\nthere general [Music] kenobi\n";

// rfind starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of s.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
}  // namespace

// Each case scrapes one id and then checks the result and the requests the fake site saw. The
// first request is always /watch for that id. A second one exists only when a caption track was
// actually asked for.
TEST(WatchPage, TrackChoiceFormatsAndFailures) {
  YoutubeFakesEnv env;  // yt-dlp has no rule: every run exits 2, so the watch page decides
  struct Case {
    std::string id;
    // This holds the transcript text when ok is true, and otherwise the exact error string.
    std::string expected;  // text, or error
    bool ok;
    std::string title;
    // The value is lang, kind and fmt joined by '|'. Keys the request lacks read as empty through
    // operator[] on the copied map, so "||json3" means only fmt was sent.
    std::string caption_query;  // query the caption request carried ("" = none asked)
  } cases[] = {
      {"GJLlxj_dtq8", kHandmadeJson3Text, true, "Surface Go Review - It\u2019s Awesome", "en||json3"},
      {"json3Track1", kHandmadeJson3Text, true, "Video json3Track1 & friends", "en||json3"},  // srv3 -> json3
      {"xmlCaption1", "Hey, this is just a test this is not the original transcript just something shorter, I made "
                      "up for testing", true, "Video xmlCaption1 & friends", "en||srv1"},  // other fmt kept
      {"vttCaption1", "MAN: When we think of E equals m c-squared, we have this vision of Einstein as an old, "
                      "wrinkly man with white hair. MAN 2: E equals m c-squared is not about an old Einstein. It's "
                      "actually about a young, energetic, dynamic, even a sexy Einstein. ACTOR AS EINSTEIN: What "
                      "would I see if I rode on a beam of light?", true, "Video vttCaption1 & friends", "||json3"},
      {"rollingAsr1", "all right we are here in sunny Los Angeles and we're gonna be doing episode on pork so we've "
                      "done American barbecue pork ribs before oh yeah today we're doing pork Filipino style I am so "
                      "excited for Filipino food let's go today I'm worth it we're gonna be trying",
       true, "Video rollingAsr1 & friends", "en|asr|json3"},
      {"kZsVStYdmws", "This video requires login to access.", false, "", ""},
      {"noCaptions1", "No caption tracks found in player response", false, "", ""},
      {"emptyBody01", "Received empty caption response", false, "", "en||json3"},
      {"captions429", "Failed to fetch captions: HTTP 429 Too Many Requests", false, "", "en||json3"},
      {"rateLimit01", "Failed to fetch video page: HTTP 429 Too Many Requests", false, "", ""},
      {"foreignHost", "Failed to fetch captions: the caption address is not on the YouTube site", false, "", ""},
      {"zzzzzzzzzzz", "Failed to fetch video page: HTTP 404 Not Found", false, "", ""},
  };
  for (const auto& c : cases) {
    // Requests left from the previous case are cleared, so reqs[0] below is this case's page
    // fetch.
    env.site().reset();
    auto r = scrape_transcript(c.id);
    // ASSERT ends the case on a mismatch, so the branches below read only the side of the result
    // it actually holds.
    ASSERT_EQ(r.ok(), c.ok) << c.id << ": " << (r.ok() ? r->text : r.error());
    if (c.ok) {
      EXPECT_EQ(r->text, c.expected) << c.id;
      EXPECT_EQ(r->title, c.title) << c.id;
      EXPECT_EQ(r->video_id, c.id);
      // The word count must equal core::count_words over the final merged text, not over the raw
      // segments.
      EXPECT_EQ(r->word_count, core::count_words(c.expected)) << c.id;
      EXPECT_FALSE(r->segments.empty());
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.id;
    }
    auto reqs = env.site().requests();
    ASSERT_GE(reqs.size(), 1u) << c.id;
    EXPECT_EQ(reqs[0].path, "/watch");
    EXPECT_EQ(reqs[0].query.at("v"), c.id);
    if (c.caption_query.empty()) {
      // No caption request was made: the failure came from the page itself, or, as with
      // foreignHost, the track address was refused before it was fetched.
      EXPECT_EQ(reqs.size(), 1u) << c.id;
    } else {
      ASSERT_EQ(reqs.size(), 2u) << c.id;
      auto q = reqs[1].query;
      EXPECT_EQ(q["lang"] + "|" + q["kind"] + "|" + q["fmt"], c.caption_query) << c.id;
      // The page request carries a cookie (see SendsTheBrowserProfile); the caption request must
      // not.
      EXPECT_EQ(reqs[1].headers.count("cookie"), 0u) << "the caption request carries no page headers";
    }
  }
}

// The page fetch imitates a browser: a fixed accept-language, a cookie with SOCS and CONSENT
// parts, and a Windows user agent.
TEST(WatchPage, SendsTheBrowserProfile) {
  YoutubeFakesEnv env;
  ASSERT_TRUE(scrape_transcript("json3Track1").ok());
  auto page = env.site().requests().at(0);
  EXPECT_EQ(page.headers["accept-language"], "en-US,en;q=0.9");
  // 113 pins the cookie's full length, so any change to one of its parts changes this number.
  EXPECT_EQ(page.headers["cookie"].size(), 113u);
  EXPECT_TRUE(starts_with(page.headers["cookie"], "SOCS=CAIS"));
  EXPECT_NE(page.headers["cookie"].find("; CONSENT=PENDING+987"), std::string::npos);
  EXPECT_TRUE(starts_with(page.headers["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
}

// The list holds four entries: one valid, one with an empty baseUrl, one with a numeric baseUrl,
// and one with a numeric languageCode and a null kind. Every "ok" case expects exactly two tracks.
// So the empty and non-string baseUrl entries are dropped, while a non-string languageCode reads
// as "" and a null kind as no value.
TEST(WatchPage, ReadsCaptionTracksFromThePage) {
  const std::string tracks = R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[)"
                             R"({"baseUrl":"http://x/a?b={}","languageCode":"en","kind":"asr"},)"
                             R"({"baseUrl":"","languageCode":"en"},{"baseUrl":5},)"
                             R"({"baseUrl":"http://x/c","languageCode":7,"kind":null}]}}})";
  struct Case {
    std::string page;
    // For errors this is a prefix, so the JSON parse error may carry the parser's detail after the
    // colon.
    std::string expected;  // "ok" or the error
  } cases[] = {
      {"var ytInitialPlayerResponse = " + tracks + ";", "ok"},
      {"window[\"ytInitialPlayerResponse\"] =\n  " + tracks + ";", "ok"},
      {"var ytInitialPlayerResponse = null; ytInitialPlayerResponse = " + tracks, "ok"},
      {"var ytInitialPlayerResponse = {\"never\": \"closed\"", "Could not find player response in video page. "
                                                                 "The video may be unavailable."},
      {"<script>x = {\"a\":1,\"captions\":{\"playerCaptionsTracklistRenderer\":{\"captionTracks\":[{\"baseUrl\":"
       "\"http://x/a?b={}\",\"languageCode\":\"en\",\"kind\":\"asr\"},{\"baseUrl\":\"http://x/c\"}]}}}</script>",
       "ok"},  // no marker: the captions object alone
      {"<html>nothing</html>", "Could not find player response in video page. The video may be unavailable."},
      {"var ytInitialPlayerResponse = {\"a\": tru};", "Failed to parse player response JSON: "},
      {"var ytInitialPlayerResponse = {\"captions\":{}};", "No caption tracks found in player response"},
      {R"(var ytInitialPlayerResponse = {"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[{"baseUrl":""}]}}};)",
       "No caption tracks available for this video"},
      // Real pages end in white space; only the white space after the marker is skipped.
      {"<script>var ytInitialPlayerResponse = {\"videoDetails\":{}};</script>\n",
       "No caption tracks found in player response"},
      {"<script>var ytInitialPlayerResponse = {\"videoDetails\":{}};</script>\r\n  ",
       "No caption tracks found in player response"},
      // A "captions" key of another script before the player response is not read.
      {"<script>var config = {\"captions\":{\"enabled\":true}};</script>\n<script>var ytInitialPlayerResponse = " +
           tracks + ";</script>\n",
       "ok"},
  };
  for (const auto& c : cases) {
    auto r = extract_caption_tracks(c.page);
    if (c.expected == "ok") {
      ASSERT_TRUE(r.ok()) << c.page << ": " << r.error();
      // Two tracks remain in every "ok" case: the first and the last of the list above.
      ASSERT_EQ(r->size(), 2u) << c.page;
      EXPECT_EQ((*r)[0].base_url, "http://x/a?b={}");
      EXPECT_EQ((*r)[0].kind, "asr");
      EXPECT_EQ((*r)[1].base_url, "http://x/c");
      EXPECT_EQ((*r)[1].language_code, "");
      EXPECT_EQ((*r)[1].kind, std::nullopt);
    } else {
      ASSERT_FALSE(r.ok()) << c.page;
      EXPECT_TRUE(starts_with(r.error(), c.expected)) << r.error();
    }
  }
}

// t builds a track whose base_url is "u-" plus its language, so the picked address shows which
// track won. Per the cases, a track that is not "asr" beats an asr one, English regional codes
// count as English, and no English track, or no track at all, gives no value.
TEST(WatchPage, PicksEnglishTracksAndAsksForJson3) {
  auto t = [](std::string lang, std::optional<std::string> kind) { return CaptionTrack{"u-" + lang, lang, kind}; };
  struct Case {
    std::vector<CaptionTrack> tracks;
    std::optional<std::string> picked;
  } cases[] = {
      {{t("de", {}), t("en", "asr")}, "u-en"},
      {{t("en", "asr"), t("en-GB", {})}, "u-en-GB"},
      {{t("en-US", "asr"), t("en", "standard")}, "u-en"},
      {{t("de", {})}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = pick_caption_track(c.tracks);
    EXPECT_EQ(p ? std::optional<std::string>(p->base_url) : std::nullopt, c.picked);
  }
  // Every fmt= value is rewritten to json3, even one inside another parameter, except srv1, which
  // is kept. With no fmt, "&fmt=json3" is appended, or "?fmt=json3" when the address has no query.
  struct Url {
    const char* base;
    const char* request;
  } urls[] = {
      {"https://h/api?fmt=srv3&x=fmt=vtt", "https://h/api?fmt=json3&x=fmt=json3"},
      {"https://h/api?fmt=srv1", "https://h/api?fmt=srv1"},
      {"https://h/api?lang=en", "https://h/api?lang=en&fmt=json3"},
      {"https://h/track.vtt", "https://h/track.vtt?fmt=json3"},
  };
  for (const auto& u : urls) EXPECT_EQ(caption_request_address(u.base), u.request);
}

// A present og:title content is used and decoded. Otherwise the <title> text is trimmed and " -
// YouTube" is cut from its end as often as it ends with it, with no second trim and no decoding.
// An unclosed title or an empty page gives "Unknown Title".
TEST(WatchPage, VideoTitle) {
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

// Each rule matches a yt-dlp run by an argument in "when" and scripts its output, subtitle file,
// exit code, delay or hang. Each case checks the title, one log line on stderr, whether the page
// was read, that the run's folder is gone, and the exact arguments of the runs.
TEST(TranscriptScraper, TriesYtdlpFirstThenTheWatchPage) {
  json subtitle_ok = {{"when", {"--write-sub"}}, {"subtitle", kVtt}};
  json title_ok = {{"when", {"title"}}, {"stdout", "  Fake Title \n"}};
  json slow_subtitles = {{"when", {"--write-sub"}}, {"subtitle", kVtt}, {"sleep_ms", 600}};
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    json rules;
    std::string title;  // of the result
    std::string log;    // a line the run writes
    bool page_read;
    // The first bound limits each yt-dlp run and the second the page step. The default {} uses the
    // scraper's own values. With {1000 ms, 400 ms}, runs of 600 ms and 500 ms both finish,
    // although each is longer than 400 ms.
    TranscriptBounds bounds = {};
  } cases[] = {
      {"subtitles and title", {subtitle_ok, title_ok}, "Fake Title",
       "[scraper] Successfully got transcript via yt-dlp", false},
      {"title run fails", {subtitle_ok, {{"when", {"title"}}, {"stderr", "ERROR: Sign in to confirm\n"}, {"exit", 1}}},
       "Unknown Title",
       "[scraper] yt-dlp printed no title (exit code 1: ERROR: Sign in to confirm); the title is \"Unknown Title\"",
       false},
      {"title is a line break", {subtitle_ok, {{"when", {"title"}}, {"stdout", "\n"}}}, "", "", false},
      {"subtitle run fails", {{{"when", {"--write-sub"}}, {"stderr", "ERROR: nope\n"}, {"exit", 1}}},
       "Video json3Track1 & friends", "[scraper] yt-dlp failed: yt-dlp failed: ERROR: nope\n, trying HTTP fallback...",
       true},
      {"only other files", {{{"when", {"--write-sub"}}, {"subtitle", ""}, {"files", {{"x.srt", "1\n"}}}}, title_ok},
       "Video json3Track1 & friends",
       "[scraper] yt-dlp failed: No subtitles downloaded by yt-dlp, trying HTTP fallback...", true},
      {"unparsable subtitles", {{{"when", {"--write-sub"}}, {"subtitle", "WEBVTT\n\nno cues\n"}}, title_ok},
       "Video json3Track1 & friends",
       "[scraper] yt-dlp failed: Failed to parse yt-dlp subtitles: No transcript segments found in VTT., trying "
       "HTTP fallback...",
       true},
      // yt-dlp over a slow line: each run has its own bound, however short the watch page's time, and a
      // run stopped at its bound is named in the log (the title) or hands over to the watch page.
      {"both runs slow, together longer than a bound",
       {slow_subtitles, {{"when", {"title"}}, {"stdout", "Fake Title\n"}, {"sleep_ms", 500}}}, "Fake Title",
       "[scraper] Successfully got transcript via yt-dlp", false, {milliseconds(1000), milliseconds(400)}},
      {"title run hangs", {slow_subtitles, {{"when", {"title"}}, {"hang", true}}}, "Unknown Title",
       "[scraper] yt-dlp printed no title (timed out after 1 s; the yt-dlp process was stopped); the title is "
       "\"Unknown Title\"",
       false, {milliseconds(1000), milliseconds(400)}},
      {"subtitle run hangs", {{{"when", {"--write-sub"}}, {"hang", true}}}, "Video json3Track1 & friends",
       "[scraper] yt-dlp failed: Failed to run yt-dlp: timed out after 300 ms; the yt-dlp process was stopped, trying "
       "HTTP fallback...",
       true, {milliseconds(300), milliseconds(5000)}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh environment, so its rules, request log and temporary folder start
    // empty.
    YoutubeFakesEnv env(c.rules);
    // Only the scrape is captured, since the scraper writes its log lines to stderr.
    testing::internal::CaptureStderr();
    auto r = scrape_transcript("json3Track1", c.bounds);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->title, c.title) << c.name;
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
    // The site is only contacted after yt-dlp failed, so any request means the watch-page step
    // ran.
    EXPECT_EQ(!env.site().requests().empty(), c.page_read) << c.name;
    if (!c.page_read) {
      EXPECT_EQ(r->text, "hello there general kenobi") << c.name;
      ASSERT_EQ(r->segments.size(), 2u);
      EXPECT_EQ(r->segments[1].text, "there general [Music] kenobi");  // segments stay as parsed
    }
    EXPECT_TRUE(env.temp_entries().empty()) << c.name << ": the run's folder is removed";

    auto argvs = env.ytdlp().argvs();
    ASSERT_GE(argvs.size(), 1u) << c.name;
    const auto& subs = argvs[0];
    // The count is 11: eight fixed options, the output template, "--" and the watch address.
    ASSERT_EQ(subs.size(), 11u) << c.name;
    EXPECT_EQ(std::vector<std::string>(subs.begin(), subs.begin() + 8),
              (std::vector<std::string>{"--write-auto-sub", "--write-sub", "--sub-lang", "en", "--sub-format", "vtt",
                                        "--skip-download", "-o"}));
    // The output template lies in a per-run folder under the temporary directory whose name starts
    // with the id; 15 is the length of "/%(id)s.%(ext)s".
    EXPECT_TRUE(starts_with(subs[8], env.temp_dir() + "/quorvantis_subs_json3Track1_")) << subs[8];
    EXPECT_TRUE(subs[8].size() > 15 && subs[8].substr(subs[8].size() - 15) == "/%(id)s.%(ext)s") << subs[8];
    // "--" ends the options, so the address that follows cannot be read as one.
    EXPECT_EQ(subs[9], "--");
    EXPECT_EQ(subs[10], env.watch("json3Track1"));
    auto runs = env.ytdlp().runs();
    // nullptr means the recorded environment has no PYTHONUTF8 key.
    EXPECT_EQ(runs[0]["env"]["PYTHONUTF8"], nullptr) << "the scraper's runs add no variables";
    // A second run, when made, only prints the title and downloads nothing.
    if (argvs.size() > 1) {
      EXPECT_EQ(argvs[1], (std::vector<std::string>{"--no-download", "--print", "title", "--",
                                                    env.watch("json3Track1")}));
    }
  }
}

TEST(TranscriptScraper, MissingYtdlpAndBothStepsFailing) {
  YoutubeFakesEnv env;
  // Pointing QUORVANTIS_YTDLP at a missing path makes the lookup fail before any run. No "Trying
  // yt-dlp" line is logged and no folder is made.
  testsupport::ScopedEnv missing("QUORVANTIS_YTDLP", env.temp_dir() + "/no-such-yt-dlp");
  testing::internal::CaptureStderr();
  auto r = scrape_transcript("captions429");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  // Only the page step's error reaches the caller; the yt-dlp failure shows up in the log alone.
  EXPECT_EQ(r.error(), "Failed to fetch captions: HTTP 429 Too Many Requests");  // step 2's text only
  EXPECT_NE(log.find("[scraper] yt-dlp failed: yt-dlp binary not found. Tried multiple paths., trying HTTP "
                     "fallback..."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("[scraper] Trying yt-dlp"), std::string::npos);
  EXPECT_TRUE(env.temp_entries().empty()) << "no folder without an executable";
}

TEST(TranscriptScraper, RefusesWhatIsNotAVideoId) {
  // The single rule answers any run with "x", so a run made despite the refusal would appear in
  // runs().
  YoutubeFakesEnv env(json::array({{{"stdout", "x"}}}));
  // Every id breaks the rule of 11 letters, digits, '_' or '-', by its length or its characters.
  // The last literal is split so that the \xa9 escape does not swallow the hex letters after it.
  for (std::string id : {"", "short", "../../etc/x", "abc def ghi", "-rfabcdefgh/", "abcdefghij\n", "abcdefghijkl",
                         "abc%2Fdefgh", "\xc3\xa9"
                                        "bcdefghij"}) {
    auto r = scrape_transcript(id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\"");
  }
  // The id is refused before yt-dlp runs, before the site is contacted and before a folder is
  // made.
  EXPECT_TRUE(env.ytdlp().runs().empty());
  EXPECT_TRUE(env.site().requests().empty());
  EXPECT_TRUE(env.temp_entries().empty());
}

// A hung yt-dlp and a site that answers a byte at a time: each yt-dlp run is stopped at its own
// bound, and the watch page ends at its deadline with the reason.
TEST(TranscriptScraper, EndsAtItsDeadline) {
  // At one byte every 20 ms, 4000 bytes would take 80 s.
  const std::string endless(4000, 'x');  // a byte every 20 ms: far longer than the deadline
  struct Case {
    const char* name;
    json rules;
    const char* dripping_path;
    std::string error;
  } cases[] = {
      {"yt-dlp hangs, the page drips", {{{"when", {"--write-sub"}}, {"hang", true}}}, "/watch",
       "Failed to fetch video page: the transcript took longer than 2 s"},
      {"the caption track drips", json::array(), "/api/timedtext",
       "Failed to fetch captions: the transcript took longer than 2 s"},
  };
  for (const auto& c : cases) {
    // With an empty rule list yt-dlp fails, so the page step runs and only the caption request
    // drips.
    YoutubeFakesEnv env(c.rules);
    fakes::ScriptedReply drip;
    drip.path = c.dripping_path;
    drip.body = endless;
    drip.content_type = "text/html";
    drip.drip_ms = 20;
    // The site answers requests on dripping_path with the body, sent one byte every drip_ms.
    env.site().script(drip);
    testing::internal::CaptureStderr();
    // Each yt-dlp run may take 300 ms and the page step 2 s. The error names those 2 s, whichever
    // request was still dripping.
    auto r = scrape_transcript("json3Track1", {std::chrono::milliseconds(300), std::chrono::seconds(2)});
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << "\n" << log;
    EXPECT_TRUE(env.temp_entries().empty()) << c.name << ": the killed run's folder is removed";
  }
}
