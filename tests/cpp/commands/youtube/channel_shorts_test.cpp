// The channel Shorts command's decision table, against the fake yt-dlp and the fake backend: which
// source runs for each order, offset and token, the fallbacks, and the yt-dlp command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpp/commands/fake_ytdlp_env.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;

namespace {
class ChannelShorts : public testsupport::ResearchFakes {};

// One yt-dlp flat-playlist record: id, title, view count and a compact YYYYMMDD upload date.
json line(const std::string& id, int views) {
  return {{"id", id}, {"title", "T " + id}, {"view_count", views}, {"upload_date", "20250102"}};
}
// Views 5, 9, 5, 1: sorting by views puts s2 first and keeps s1 before s3, which tie at 5, in
// listing order.
const json kListing = json::array({line("s1", 5), line("s2", 9), line("s3", 5), line("s4", 1)});
// A rule for runs whose arguments include --flat-playlist, printing the four records of the
// listing.
const json kListed = {{{"when", {"--flat-playlist"}}, {"stdout_lines", kListing}}};
const json kEmpty = {{{"when", {"--flat-playlist"}}, {"stdout", ""}}};
// A failing run; its stderr text, trailing newline included, reappears verbatim after "yt-dlp
// failed: " in the error.
const json kFails = {{{"when", {"--flat-playlist"}}, {"stderr", "boom\n"}, {"exit", 1}}};

// True when the expected arguments appear in argv as one contiguous run, in the given order,
// anywhere in the line.
bool has_run(const std::vector<std::string>& argv, std::vector<std::string> expected_in_order) {
  return std::search(argv.begin(), argv.end(), expected_in_order.begin(), expected_in_order.end()) != argv.end();
}
}  // namespace

// Latest order runs yt-dlp first and falls back to the backend only with a non-empty token, at
// offset 0, after yt-dlp failed; an empty listing is an answer, not a failure. Popular with a
// token asks the backend first and runs yt-dlp when the backend finds nothing or fails, but at
// offset 40 it answers empty with neither source run. When both fail the yt-dlp error is reported,
// and sortBy is matched case-sensitively, so Popular behaves as latest.
TEST_F(ChannelShorts, DecisionTable) {
  struct Case {
    std::string name;
    json args;
    json rules;
    json backend_script;  // null: the fake's own answers
    std::string expected;  // ids joined with ",", "<N shorts>", or the error
    // Runs and search pages each case must cause; the latest fallback needs two search pages to
    // reach 40 Shorts.
    size_t ytdlp_runs, backend_searches;
  } cases[] = {
      {"latest, no token", {}, kListed, nullptr, "s1,s2,s3,s4", 1, 0},
      {"latest, yt-dlp fails, token", {{"authToken", "tok"}}, kFails, nullptr, "<40 shorts>", 1, 2},
      {"latest, offset 40, token", {{"authToken", "tok"}, {"offset", 40}}, kFails, nullptr, "yt-dlp failed: boom\n", 1, 0},
      {"latest, empty listing, token", {{"authToken", "tok"}}, kEmpty, nullptr, "", 1, 0},
      {"latest, both fail", {{"authToken", "tok"}}, kFails,
       {{"path", "/api/youtube/search"}, {"status", 401}, {"body", ""}}, "yt-dlp failed: boom\n", 1, 1},
      {"latest, empty token", {{"authToken", ""}}, kFails, nullptr, "yt-dlp failed: boom\n", 1, 0},
      {"popular, offset 40", {{"sortBy", "popular"}, {"offset", 40}, {"authToken", "tok"}}, kListed, nullptr, "", 0, 0},
      {"popular, no token", {{"sortBy", "popular"}, {"maxResults", 3}}, kListed, nullptr, "s2,s1,s3", 1, 0},
      {"popular, token", {{"sortBy", "popular"}, {"maxResults", 40}, {"authToken", "tok"}}, kListed, nullptr,
       "<80 shorts>", 0, 3},
      {"popular, backend finds none", {{"sortBy", "popular"}, {"authToken", "tok"}}, kListed,
       {{"path", "/api/youtube/search"}, {"body", R"({"items":[]})"}}, "s2,s1,s3,s4", 1, 1},
      {"popular, backend fails, yt-dlp fails", {{"sortBy", "popular"}, {"authToken", "tok"}}, kFails,
       {{"path", "/api/youtube/search"}, {"status", 500}, {"body", "x"}}, "yt-dlp failed: boom\n", 1, 1},
      {"Popular is latest", {{"sortBy", "Popular"}}, kListed, nullptr, "s1,s2,s3,s4", 1, 0},
      {"oldest, token unused", {{"sortBy", "oldest"}, {"authToken", "tok"}}, kFails, nullptr, "yt-dlp failed: boom\n", 1, 0},
      {"bad channel id", {{"channelId", "UC/../x"}}, kListed, nullptr,
       "Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed", 0, 0},
  };
  for (const auto& c : cases) {
    backend_->reset();
    // A null script leaves the fake's own answers in place.
    if (!c.backend_script.is_null()) backend_->script(c.backend_script);
    testsupport::FakeYtdlpEnv ytdlp(c.rules);
    json args = {{"channelId", "UCcatsAlpha"}};
    // Case arguments are merged over the defaults, so a case can replace channelId.
    if (c.args.is_object()) args.update(c.args);
    auto r = call("get_channel_shorts", args);
    std::string got;
    if (!r.ok()) {
      got = r.error();
    } else if (r->size() > 4) {
      got = "<" + std::to_string(r->size()) + " shorts>";
    } else {
      for (const auto& s : *r) got += (got.empty() ? "" : ",") + s["id"].get<std::string>();
    }
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(ytdlp.runs().size(), c.ytdlp_runs) << c.name;
    EXPECT_EQ(seen("/api/youtube/search").size(), c.backend_searches) << c.name;
  }
}

// Each case checks a contiguous slice of the single yt-dlp command line; offset maps to a 1-based
// --playlist-start of offset + 1.
TEST_F(ChannelShorts, YtdlpCommandLinesAndLimits) {
  struct Case {
    json args;
    std::vector<std::string> expected_run;
  } cases[] = {
      {{}, {"--flat-playlist", "--dump-json", "--playlist-start", "1", "--playlist-end", "40"}},
      {{{"maxResults", 250}, {"offset", 100}}, {"--playlist-start", "101", "--playlist-end", "200"}},
      {{{"sortBy", "popular"}, {"maxResults", 0}}, {"--playlist-start", "1", "--playlist-end", "200"}},
      {{{"sortBy", "oldest"}, {"offset", 40}, {"maxResults", 40}},
       {"--flat-playlist", "--dump-json", "--playlist-reverse", "--playlist-start", "41", "--playlist-end", "80"}},
  };
  // maxResults 250 at offset 100 yields 101 to 200, so the count is capped at 100; popular asks
  // for the first 200 whatever the limit and cuts afterwards, and oldest adds --playlist-reverse.
  for (const auto& c : cases) {
    testsupport::FakeYtdlpEnv ytdlp(kListed);
    json args = {{"channelId", "UCcatsAlpha"}};
    if (c.args.is_object()) args.update(c.args);
    auto r = call("get_channel_shorts", args);
    ASSERT_TRUE(r.ok()) << r.error();
    auto argvs = ytdlp.argvs();
    ASSERT_EQ(argvs.size(), 1u) << args.dump();
    EXPECT_TRUE(has_run(argvs[0], c.expected_run)) << args.dump() << "\n" << json(argvs[0]).dump();
    // The channel's Shorts page URL, built from the configured YouTube web base, is the last
    // argument.
    EXPECT_EQ(argvs[0].back(), std::string(core::service_config().youtube_web) + "/channel/UCcatsAlpha/shorts");
    // value() defaults to 1, so only the maxResults 0 case checks that the cut leaves nothing.
    if (c.args.is_object() && c.args.value("maxResults", 1) == 0) EXPECT_EQ(*r, json::array());  // popular via yt-dlp, limit 0
  }
  // The oldest order answers the listing as printed: neither sorted nor cut.
  testsupport::FakeYtdlpEnv ytdlp(kListed);
  auto oldest = call("get_channel_shorts", {{"channelId", "UCcatsAlpha"}, {"sortBy", "oldest"}, {"maxResults", 2}});
  ASSERT_TRUE(oldest.ok());
  EXPECT_EQ(oldest->size(), 4u);
  // Records are mapped to the command's shape: a thumbnail built from the id on the image server,
  // and 20250102 turned into 2025-01-02T00:00:00Z.
  EXPECT_EQ((*oldest)[0], json({{"id", "s1"}, {"title", "T s1"}, {"thumbnail", images_->origin() + "/vi/s1/hqdefault.jpg"},
                                {"published_at", "2025-01-02T00:00:00Z"}, {"view_count", 5}}));
  // rfind at position 0 is a prefix check: the error must start with the argument name, whatever
  // detail follows.
  EXPECT_EQ(error_of(call("get_channel_shorts", {{"channelId", "UCcatsAlpha"}, {"offset", -1}})).rfind("invalid args `offset`", 0), 0u);
}
