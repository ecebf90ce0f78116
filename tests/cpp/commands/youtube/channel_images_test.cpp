// Images as data URLs and the avatar cache, against the fake image host and the fake backend.
#include <gtest/gtest.h>

#include "commands/youtube/channel_images.hpp"
#include "cpp/commands/research_fakes.hpp"

using core::json;

namespace {
class ChannelImages : public testsupport::ResearchFakes {
 protected:
  // This returns the requests recorded by the fake image host, as opposed to the backend.
  std::vector<json> image_requests() const { return images_->requests(); }
};
}  // namespace

// Only the start of each answer is compared. The four formats must get data URLs with the right
// MIME type. Bad statuses, non-image bodies, answers over 10485760 bytes (10 MiB) and unfollowed
// redirects fail after one request. The addresses refused by shape cause no request at all.
TEST_F(ChannelImages, DownloadsOnlyImagesFromTheImageHosts) {
  const std::string img = images_->origin();
  struct Case {
    std::string url, expected_prefix;
    bool fetched;
  } cases[] = {
      {img + "/avatar/UCx.png", "data:image/png;base64,iVBORw0KGgo", true},
      {img + "/img/anim.gif", "data:image/gif;base64,R0lGOD", true},
      {img + "/img/pic.webp", "data:image/webp;base64,UklGR", true},
      {img + "/vi/abc/hqdefault.jpg", "data:image/jpeg;base64,/9j/", true},
      {img + "/missing.png", "Failed to download image: HTTP 404 Not Found", true},
      {img + "/img/page.html", "Failed to download image: not an image (text/html", true},
      {img + "/img/huge.jpg", "Failed to read image bytes: the answer is larger than 10485760 bytes", true},
      {img + "/img/moved.jpg", "Failed to download image: HTTP 302 Found", true},  // redirects are not followed
      {backend_->origin() + "/api/youtube/channels", "Failed to download image: only http(s) addresses on the YouTube image hosts", false},
      {"file:///etc/passwd", "Failed to download image: only http(s)", false},
      {"http://user@" + img.substr(7) + "/avatar/UCx.png", "Failed to download image: only http(s)", false},
      {"", "Image URL is required", false},
  };
  for (const auto& c : cases) {
    images_->reset();
    backend_->reset();
    auto r = call("download_image_as_base64", {{"imageUrl", c.url}});
    std::string got = r.ok() ? r->get<std::string>() : r.error();
    // `rfind(prefix, 0) == 0` is a starts-with test. On a mismatch, the message shows at most the
    // first 120 characters.
    EXPECT_EQ(got.rfind(c.expected_prefix, 0), 0u) << c.url << " -> " << got.substr(0, 120);
    auto seen_by_host = image_requests();
    EXPECT_EQ(seen_by_host.size(), c.fetched ? 1u : 0u) << c.url;
    // Every request that reaches the image host must carry the browser user-agent string.
    if (!seen_by_host.empty())
      EXPECT_EQ(seen_by_host[0]["headers"]["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
    EXPECT_TRUE(backend_->requests().empty());
  }
}

// The avatar lookup sends no authorization header and counts one quota unit for the channel
// request.
TEST_F(ChannelImages, AvatarLookupWithoutTokenCountsOneUnit) {
  auto r = call("fetch_channel_avatar", {{"channelId", "UCcatsAlpha"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, images_->origin() + "/avatar/UCcatsAlpha.png?s=800");
  auto lookups = seen("/api/youtube/channels");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0]["query"], json({{"part", "snippet"}, {"id", "UCcatsAlpha"}}));
  EXPECT_EQ(lookups[0]["headers"].count("authorization"), 0u);
  EXPECT_EQ(core::quota_usage(), 1u);

  struct Case {
    json script;
    uint64_t quota;
  } failures[] = {
      {{{"path", "/api/youtube/channels"}, {"body", R"({"items":[{"id":"UCx","snippet":{"title":"t","description":"","thumbnails":{}}}]})"}}, 1},
      {{{"path", "/api/youtube/channels"}, {"body", R"({"items":[{"id":"UCx","snippet":{"title":"t","description":"","thumbnails":{"high":{"url":""}}}}]})"}}, 1},
      {{{"path", "/api/youtube/channels"}, {"body", R"({})"}}, 1},
      {{{"path", "/api/youtube/channels"}, {"status", 500}, {"body", R"({"error":"boom"})"}}, 0},
      {{{"path", "/api/youtube/channels"}, {"body", R"({"items":[{"id":"UCx"}]})"}}, 0},
  };
  for (const auto& f : failures) {
    backend_->reset();
    // The quota counter is reset so each failure case is measured on its own.
    core::reset_quota_counter();
    backend_->script(f.script);
    EXPECT_EQ(error_of(call("fetch_channel_avatar", {{"channelId", "UCcatsAlpha"}})), "Could not fetch avatar") << f.script.dump();
    EXPECT_EQ(core::quota_usage(), f.quota) << f.script.dump();
  }
}

TEST_F(ChannelImages, AvatarCacheMissThenHit) {
  init_pool_with_tables();
  // On a cache miss the avatar is downloaded and then stored, as the same data URL, in
  // `channel_avatars`.
  auto first = call("fetch_channel_avatar_base64", {{"channelId", "UCcatsAlpha"}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  {
    auto conn = core::get_db_connection();
    auto row = core::query_one_row<std::string>(**conn, "SELECT avatar_url FROM channel_avatars WHERE channel_id = ?",
                                                {std::string("UCcatsAlpha")});
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ(std::get<0>(**row), first->get<std::string>());
    // A cached value is answered as stored, data URL or not.
    ASSERT_TRUE((*conn)->execute("INSERT INTO channel_avatars (channel_id, avatar_url) VALUES ('UCcatsBeta', 'https://x/y.png')").ok());
  }
  backend_->reset();
  images_->reset();
  core::reset_quota_counter();
  // With everything reset, the second call must come from the table: no backend or image request,
  // and zero quota.
  auto hit = call("fetch_channel_avatar_base64", {{"channelId", "UCcatsAlpha"}});
  EXPECT_EQ(*hit, *first);
  EXPECT_EQ(*call("fetch_channel_avatar_base64", {{"channelId", "UCcatsBeta"}}), "https://x/y.png");
  EXPECT_TRUE(backend_->requests().empty());
  EXPECT_TRUE(image_requests().empty());
  EXPECT_EQ(core::quota_usage(), 0u);
}

TEST_F(ChannelImages, AvatarWithoutPoolAndItsFailures) {
  // The pool is never set up here, yet the avatar is still fetched and costs one unit.
  auto r = call("fetch_channel_avatar_base64", {{"channelId", "UCcatsGamma"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(core::quota_usage(), 1u);

  // The next call now fails with the scripted 404. This shows the first answer was not kept
  // anywhere.
  images_->script({{"path", "/avatar/UCcatsGamma.png"}, {"status", 404}, {"body", ""}});
  EXPECT_EQ(error_of(call("fetch_channel_avatar_base64", {{"channelId", "UCcatsGamma"}})),
            "Failed to download avatar: HTTP 404 Not Found");
  EXPECT_EQ(error_of(call("fetch_channel_avatar_base64", {{"channelId", "UCnobody"}})), "Could not fetch avatar");
  EXPECT_EQ(error_of(call("fetch_channel_avatar_base64", {{"channelId", "../UCx"}})),
            "Invalid channel id: only letters, digits, \"_\" and \"-\" are allowed");
}

TEST_F(ChannelImages, ManyAvatarsInOneCall) {
  init_pool_with_tables();
  {
    auto conn = core::get_db_connection();
    ASSERT_TRUE((*conn)->execute("INSERT INTO channel_avatars (channel_id, avatar_url) VALUES ('UCcatsBeta', 'https://x/y.png')").ok());
  }
  // each channel answers as its own call would; failures are left out, a repeated id is looked up once
  auto r = call("fetch_channel_avatars_base64",
                {{"channelIds", {"UCcatsAlpha", "UCcatsBeta", "UCnobody", "../UCx", "UCcatsAlpha", "UCcatsGamma"}}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u) << r->dump().substr(0, 300);
  EXPECT_EQ((*r)["UCcatsAlpha"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ((*r)["UCcatsGamma"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ((*r)["UCcatsBeta"], "https://x/y.png");
  // Three channel requests are made because Beta comes from the cache and "../UCx" is refused
  // before any request.
  EXPECT_EQ(seen("/api/youtube/channels").size(), 3u);  // Alpha, Gamma, nobody
  EXPECT_EQ(core::quota_usage(), 3u);  // one unit per readable reply, as one call each
  {
    auto conn = core::get_db_connection();
    auto row = core::query_one_row<std::string>(**conn, "SELECT avatar_url FROM channel_avatars WHERE channel_id = ?",
                                                {std::string("UCcatsGamma")});
    ASSERT_TRUE(row.ok() && row->has_value());
    // A channel fetched inside the batch is stored in the table just like a single call.
    EXPECT_EQ(std::get<0>(**row), (*r)["UCcatsGamma"]);
  }

  struct Case {
    json ids;
    std::string answer;
  } cases[] = {
      {json::array(), "{}"},
      {json(std::vector<std::string>(50, "UCcatsBeta")), R"({"UCcatsBeta":"https://x/y.png"})"},
  };
  for (const auto& c : cases) {
    auto got = call("fetch_channel_avatars_base64", {{"channelIds", c.ids}});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->dump(), c.answer);
  }
  std::vector<std::string> many;
  for (int i = 0; i < 51; ++i) many.push_back("UCmany" + std::to_string(i));
  backend_->reset();
  // Fifty-one distinct ids are over the limit and are refused before any request.
  EXPECT_EQ(error_of(call("fetch_channel_avatars_base64", {{"channelIds", many}})), "At most 50 channels per call");
  EXPECT_TRUE(backend_->requests().empty());
}

TEST_F(ChannelImages, CachedAvatarRead) {
  init_pool_with_tables();
  auto conn = core::get_db_connection();
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE((*conn)->execute("INSERT INTO channel_avatars (channel_id, avatar_url) VALUES ('UCa', 'data:image/png;base64,AA==')").ok());
  // `query_cached_avatar_url` returns a result holding an optional string. A stored row gives its
  // value as stored, and an unknown id gives an empty optional.
  EXPECT_EQ(commands::query_cached_avatar_url(**conn, "UCa")->value(), "data:image/png;base64,AA==");
  EXPECT_FALSE(commands::query_cached_avatar_url(**conn, "UCnone")->has_value());
}
