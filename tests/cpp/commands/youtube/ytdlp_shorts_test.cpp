// The channel's Shorts through yt-dlp against the fake executable: the Shorts mapping, the most viewed
// first (stable, cut to the count), paging, and failures.
#include "commands/youtube/ytdlp_shorts.hpp"

#include <gtest/gtest.h>

#include "cpp/commands/youtube_fakes_env.hpp"
#include "cpp/commands/ytdlp/shorts_listing.hpp"

using core::json;
using namespace commands;
using testsupport::shorts_listing;

// The listing holds five Shorts. The expected order runs 30, 30, 10, 0, 0 views, and within each
// tie the entries keep the order the listing gives them, which is what makes the sort stable.
TEST(YtdlpShorts, TopShortsAreSortedStablyAndCut) {
  // There is a single scripted answer, so each yt-dlp run here prints the shared Shorts listing on
  // stdout.
  testsupport::YoutubeFakesEnv env(json::array({{{"stdout_lines", shorts_listing()}}}));
  std::string thumbs = "https://i.ytimg.com";
  auto all = get_top_shorts_by_views("UCabc", 10);
  ASSERT_TRUE(all.ok()) << all.error();
  json got = json::array();
  for (const auto& s : *all) got.push_back(s.to_json());
  // A Short without a thumbnail gets one built from its id under the i.ytimg.com hqdefault path,
  // and one without a title becomes "Unknown". aaa keeps its own thumbnail "t2".
  EXPECT_EQ(got, json::parse(R"([
    {"id":"bbbbbbbbbbb","title":"Unknown","thumbnail":"https://i.ytimg.com/vi/bbbbbbbbbbb/hqdefault.jpg",
     "published_at":"202401","view_count":30},
    {"id":"ddddddddddd","title":"D","thumbnail":"https://i.ytimg.com/vi/ddddddddddd/hqdefault.jpg","published_at":"","view_count":30},
    {"id":"aaaaaaaaaaa","title":"A","thumbnail":"t2","published_at":"2024-01-31T00:00:00Z","view_count":10},
    {"id":"ccccccccccc","title":"C","thumbnail":"https://i.ytimg.com/vi/ccccccccccc/hqdefault.jpg","published_at":"","view_count":0},
    {"id":"eeeeeeeeeee","title":"E","thumbnail":"https://i.ytimg.com/vi/eeeeeeeeeee/hqdefault.jpg","published_at":"","view_count":0}
  ])"));
  // The cut to two comes after sorting, so the second entry is ddd, the later of the two 30-view
  // Shorts.
  auto top2 = get_top_shorts_by_views("UCabc", 2);
  ASSERT_TRUE(top2.ok());
  ASSERT_EQ(top2->size(), 2u);
  EXPECT_EQ((*top2)[1].id, "ddddddddddd");
  // A count of zero still succeeds with an empty list and still runs yt-dlp, which is why three
  // runs are recorded below.
  auto none = get_top_shorts_by_views("UCabc", 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  auto argvs = env.ytdlp().argvs();
  ASSERT_EQ(argvs.size(), 3u);
  // A count of 10 still asks yt-dlp for up to the first 1000 entries. The "--" keeps the channel
  // address from being read as an option.
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--playlist-end", "1000", "--",
                                                env.origin() + "/channel/UCabc/shorts"}));
  // Each run gets an environment that makes yt-dlp's Python read and write UTF-8.
  EXPECT_EQ(env.ytdlp().runs()[0]["env"], (json{{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}}));
}

TEST(YtdlpShorts, PagesAndFailures) {
  // The first rule fails any run whose address names the channel UCfail, with exit status 1 and a
  // message on stderr. Other channels reach the listing rule.
  testsupport::YoutubeFakesEnv env(
      json::array({{{"url_contains", "/channel/UCfail/"}, {"stderr", "ERROR: gone\n"}, {"exit", 1}},
                   {{"stdout_lines", shorts_listing()}}}));
  // Offset 40 and limit 40 become --playlist-start 41 and --playlist-end 80: the start is offset
  // plus one, and the end is offset plus limit.
  auto page = fetch_shorts_via_ytdlp("UCabc", 40, 40);
  ASSERT_TRUE(page.ok()) << page.error();
  // The fake prints all five entries whatever range is asked, so five come back though the limit
  // is 40.
  EXPECT_EQ(page->size(), 5u);
  EXPECT_EQ(page->front().id, "aaaaaaaaaaa");  // tab order, not sorted
  // Offset 4294967295 plus one wraps to 0 and plus two wraps to 1. The slash, question mark and
  // dots in the id are percent-encoded.
  auto wrapped = fetch_shorts_via_ytdlp("UC/../x?y", 4294967295u, 2);
  ASSERT_TRUE(wrapped.ok());
  auto failed = fetch_shorts_via_ytdlp("UCfail", 0, 10);
  ASSERT_FALSE(failed.ok());
  // The error is "yt-dlp failed: " followed by stderr unchanged, trailing newline included.
  EXPECT_EQ(failed.error(), "yt-dlp failed: ERROR: gone\n");
  // The top-Shorts call passes the same failure on instead of returning an empty list.
  auto top_failed = get_top_shorts_by_views("UCfail", 3);
  ASSERT_FALSE(top_failed.ok());
  EXPECT_EQ(top_failed.error(), "yt-dlp failed: ERROR: gone\n");

  auto argvs = env.ytdlp().argvs();
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--playlist-start", "41",
                                                "--playlist-end", "80", "--", env.origin() + "/channel/UCabc/shorts"}));
  // The range wraps like the unsigned sums it is; the channel id stays inside its path segment.
  EXPECT_EQ(argvs[1], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--playlist-start", "0",
                                                "--playlist-end", "1", "--",
                                                env.origin() + "/channel/UC%2F..%2Fx%3Fy/shorts"}));

  // Pointing QUORVANTIS_YTDLP at a path that does not exist makes both calls fail before anything
  // is run.
  testsupport::ScopedEnv missing("QUORVANTIS_YTDLP", env.temp_dir() + "/none");
  for (auto r : {fetch_shorts_via_ytdlp("UCabc", 0, 1), get_top_shorts_by_views("UCabc", 1)})
    EXPECT_EQ(r.error(), "yt-dlp binary not found. Tried multiple paths.");
  // The four runs are page, wrapped, failed and top_failed; the two calls without an executable
  // add none.
  EXPECT_EQ(env.ytdlp().runs().size(), 4u) << "no run without an executable";
}
