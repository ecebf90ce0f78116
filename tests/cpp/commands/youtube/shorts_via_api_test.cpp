// Shorts through the backend search against the fake backend: paging, the page budget, durations,
// quota, and how failures of the two kinds of request end the listing or only skip a group.
#include <gtest/gtest.h>

#include "commands/youtube/shorts_via_api.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;
using commands::fetch_shorts_via_api;

namespace {
class ShortsViaApi : public testsupport::ResearchFakes {};
}  // namespace

TEST_F(ShortsViaApi, PagesUntilEnoughShortsOrTheBudget) {
  // The fake channel has 120 videos; 4 of every 6 are Shorts (45 s, 60 s, 59.9 s, 12 s).
  struct Case {
    std::string order;
    uint32_t max;
    size_t answered, search_pages;
    uint64_t quota;
  } cases[] = {
      {"date", 40, 40, 2, 200 + 100},       // 34 Shorts on page 1, more on page 2, cut to 40
      {"viewCount", 100, 80, 3, 300 + 120},  // pages of 50, 50, 20: every Short of the channel
      {"date", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    backend_->reset();
    core::reset_quota_counter();
    auto r = fetch_shorts_via_api("UCcatsAlpha", "tok", c.order, c.max);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->size(), c.answered) << c.order;
    auto pages = seen("/api/youtube/search");
    ASSERT_EQ(pages.size(), c.search_pages) << c.order;
    for (size_t i = 0; i < pages.size(); ++i) {
      json q = {{"part", "snippet"}, {"channelId", "UCcatsAlpha"}, {"type", "video"}, {"order", c.order},
                {"maxResults", "50"}, {"videoDuration", "short"}};
      if (i > 0) q["pageToken"] = "page-" + std::to_string(i);
      EXPECT_EQ(pages[i]["query"], q);
      EXPECT_EQ(pages[i]["headers"]["authorization"], "Bearer tok");
    }
    EXPECT_EQ(core::quota_usage(), c.quota) << c.order;
  }
  auto first = fetch_shorts_via_api("UCcatsAlpha", "tok", "date", 1);
  ASSERT_TRUE(first.ok() && first->size() == 1);
  EXPECT_EQ((*first)[0].id, "vidA0000000");
  EXPECT_EQ((*first)[0].title, "Cat clip 0");
  EXPECT_EQ((*first)[0].published_at, "2025-12-28T12:00:00Z");
  EXPECT_EQ((*first)[0].thumbnail, images_->origin() + "/vi/vidA0000000/hqdefault.jpg?s=800");
  auto videos = seen("/api/youtube/videos");
  ASSERT_FALSE(videos.empty());
  EXPECT_EQ(videos.back()["query"]["part"], "snippet,statistics,contentDetails");
  std::string ids = videos.back()["query"]["id"];
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), 49);  // one request for the page's 50 ids
}

TEST_F(ShortsViaApi, FailuresOfSearchEndTheListingFailuresOfDetailsSkipTheGroup) {
  // Video details 500: logged, the page adds nothing, paging goes on.
  backend_->script({{"path", "/api/youtube/videos"}, {"status", 500}, {"body", "busy"}});
  testing::internal::CaptureStderr();
  auto skipped = fetch_shorts_via_api("UCcatsAlpha", "tok", "date", 40);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  EXPECT_EQ(skipped->size(), 34u);  // only page 2's Shorts
  EXPECT_NE(log.find("[youtube] Videos API error: busy\n"), std::string::npos);
  EXPECT_EQ(core::quota_usage(), 200u + 50u);

  struct Case {
    json script;
    std::string expected;
  } cases[] = {
      {{{"path", "/api/youtube/search"}, {"status", 401}, {"body", ""}}, "Session expired - please log in again"},
      {{{"path", "/api/youtube/videos"}, {"body", R"({"items":[{"id":"x","statistics":{"viewCount":5}}]})"}},
       "Failed to parse videos response: error decoding response body"},
      {{{"path", "/api/youtube/search"}, {"body", "{\"items\":[{\"id\":{}}]}x"}},
       "Failed to parse search response: error decoding response body"},
  };
  for (const auto& c : cases) {
    backend_->reset();
    backend_->script(c.script);
    auto r = fetch_shorts_via_api("UCcatsAlpha", "tok", "date", 40);
    EXPECT_EQ(r.ok() ? "<ok>" : r.error(), c.expected) << c.script.dump();
  }
  // A failure on the second search page discards the first page's Shorts.
  backend_->reset();
  backend_->script({{"path", "/api/youtube/search"}, {"status", 200}, {"times", 1},
                    {"body", R"({"items":[{"id":{"videoId":"vidA0000000"}}],"nextPageToken":"page-1"})"}});
  backend_->script({{"path", "/api/youtube/search"}, {"status", 429}, {"body", ""}});
  EXPECT_EQ(fetch_shorts_via_api("UCcatsAlpha", "tok", "date", 40).error(), "Rate limited - too many requests");
}
