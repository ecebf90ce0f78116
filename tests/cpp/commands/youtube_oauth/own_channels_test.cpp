// The account's own channels: two channel listings joined by id, the probes in between, and a log
// without reply bodies.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "commands/youtube_oauth/own_channels.hpp"
#include "core/json_answer.hpp"
#include "cpp/commands/google_fake_env.hpp"

using namespace commands::youtube_oauth;
using core::json;
using testsupport::GoogleFakeEnv;
using testsupport::reply;

namespace {
// Builds one channel record for a listing reply: `subscribers` set to nullopt leaves out
// `statistics` entirely, and `thumbnail` false leaves `thumbnails` as an empty object, so each
// field's absence can be tested on its own.
json item(const std::string& id, const std::string& title, std::optional<std::string> subscribers = "10",
          bool thumbnail = true) {
  json thumbs = json::object();
  if (thumbnail) thumbs["default"] = {{"url", "https://yt3.ggpht.com/" + id}};
  json i = {{"id", id}, {"snippet", {{"title", title}, {"thumbnails", thumbs}}}};
  if (subscribers) i["statistics"] = {{"subscriberCount", *subscribers}};
  return i;
}
// Wraps the records in `{"items": [...]}` and serializes them, the shape both channel listings
// answer with.
std::string list(std::vector<json> items) { return json{{"items", items}}.dump(); }
// A successful reply that has no `items` key at all, so the code must treat a missing list as
// empty rather than as a parse failure.
const std::string kNoItems = R"({"kind":"youtube#channelListResponse","pageInfo":{"totalResults":0}})";
// The error text expected when neither listing yields a channel.
const std::string kNoChannels =
    "No YouTube channels found for this account. Make sure you have a YouTube channel associated with your Google "
    "account.";
}  // namespace

TEST(OwnChannels, JoinsBothListingsByFirstOccurrence) {
  GoogleFakeEnv google;
  std::string token = google.access_token();
  json no_snippet = {{"id", "UCbad"}};
  // A case whose `expect` starts with '[' must succeed with that JSON; any other `expect` is the
  // exact error text.
  struct Case {
    const char* what;
    std::string basic, extended;
    std::string expect;  // JSON of the answer, or the error's start
  } cases[] = {
      {"no items, extended two", kNoItems, list({item("UCa", "A"), item("UCb", "B")}),
       R"([{"id":"UCa","title":"A","thumbnail":"https://yt3.ggpht.com/UCa","subscriber_count":10},)"
       R"({"id":"UCb","title":"B","thumbnail":"https://yt3.ggpht.com/UCb","subscriber_count":10}])"},
      {"duplicates keep the first", list({item("UCa", "A1", "1"), item("UCa", "A2", "2")}),
       list({item("UCb", "B", "3"), item("UCa", "A3", "4")}),
       R"([{"id":"UCa","title":"A1","thumbnail":"https://yt3.ggpht.com/UCa","subscriber_count":1},)"
       R"({"id":"UCb","title":"B","thumbnail":"https://yt3.ggpht.com/UCb","subscriber_count":3}])"},
      {"missing snippet in the basic reply", list({no_snippet}), list({item("UCa", "A")}),
       "Failed to parse owned channels: missing field `snippet` - Response: {\"items\":[{\"id\":\"UCbad\"}]}"},
      {"missing snippet in the extended reply", list({item("UCa", "A")}), list({item("UCb", "B"), no_snippet}),
       R"([{"id":"UCa","title":"A","thumbnail":"https://yt3.ggpht.com/UCa","subscriber_count":10}])"},
      {"counts and thumbnails",
       list({item("UC1", "n", std::nullopt), item("UC2", "n", "abc"), item("UC3", "n", "-5"),
             item("UC4", "n", "99999999999999999999"), item("UC5", "n", "+7", false)}),
       kNoItems,
       R"([{"id":"UC1","title":"n","thumbnail":"https://yt3.ggpht.com/UC1","subscriber_count":0},)"
       R"({"id":"UC2","title":"n","thumbnail":"https://yt3.ggpht.com/UC2","subscriber_count":0},)"
       R"({"id":"UC3","title":"n","thumbnail":"https://yt3.ggpht.com/UC3","subscriber_count":-5},)"
       R"({"id":"UC4","title":"n","thumbnail":"https://yt3.ggpht.com/UC4","subscriber_count":0},)"
       R"({"id":"UC5","title":"n","thumbnail":"","subscriber_count":7}])"},
      {"both empty", kNoItems, kNoItems, kNoChannels},
  };
  // Each case scripts the basic listing first and the extended listing second; the probes made
  // between them get no scripted reply here.
  for (const auto& c : cases) {
    // Clears what the previous case left, including the recorded requests, so the requests checked
    // after the loop are only the four of the last case, "both empty".
    google.server().reset();
    google.script(reply("GET", "/youtube/v3/channels", 200, c.basic));
    google.script(reply("GET", "/youtube/v3/channels", 200, c.extended));
    auto r = youtube_get_my_channels(token);
    // Traces for the success cases: basic records come first and extended records follow, and an
    // id already seen is skipped, so UCa keeps A1/1 and UCb/3 is appended. A basic record without
    // `snippet` fails the whole call, while an extended record without one is dropped. A missing,
    // non-numeric or overflowing count becomes 0, "-5" stays -5, "+7" gives 7, and a missing
    // thumbnail gives "".
    if (c.expect.front() == '[') {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(core::to_json_array(*r).dump(), c.expect) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.expect) << c.what;
    }
  }
  // The four requests, in order, with their queries.
  auto seen = google.requests();
  ASSERT_EQ(seen.size(), 4u);
  // The basic listing asks only for snippet and statistics.
  EXPECT_EQ(seen[0].raw_query, "part=snippet%2Cstatistics&mine=true");
  EXPECT_EQ(seen[1].path, "/v1/people/me");
  EXPECT_EQ(seen[1].raw_query, "personFields=metadata%2Cnames");
  // A third listing, limited to 10 results, comes after the people probe and before the extended
  // listing, which allows up to 50.
  EXPECT_EQ(seen[2].raw_query, "part=snippet%2CcontentDetails&mine=true&maxResults=10");
  EXPECT_EQ(seen[3].raw_query, "part=snippet%2Cstatistics%2CbrandingSettings%2CcontentOwnerDetails&mine=true&maxResults=50");
  // Every request, probes included, carries the caller's token as a bearer credential.
  for (const auto& s : seen) EXPECT_EQ(s.headers.at("authorization"), "Bearer " + token);
}

TEST(OwnChannels, RefusedTokenStopsAtOnceAndBodiesStayOutOfTheLog) {
  GoogleFakeEnv google;
  // The first listing is refused; the error carries the reply body and no second request is made.
  google.script(reply("GET", "/youtube/v3/channels", 401, R"({"error":{"code":401}})"));
  auto refused = youtube_get_my_channels("stale");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), R"(Failed to fetch owned channels: {"error":{"code":401}})");
  EXPECT_EQ(google.requests().size(), 1u);

  testing::internal::CaptureStderr();
  // Nothing is scripted here, so the fake answers with its default channels, two of them.
  auto mine = youtube_get_my_channels(google.access_token());
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(mine.ok()) << mine.error();
  EXPECT_EQ(mine->size(), 2u);
  EXPECT_EQ(log.find("Own Main"), std::string::npos) << log;  // channel titles come only in bodies
  EXPECT_EQ(log.find("yt3.ggpht.com"), std::string::npos) << log;
  // The log may name the channel ids but not the titles or thumbnail URLs that came in the bodies.
  EXPECT_NE(log.find("[YouTube API] Channel IDs: [\"UCownMain000000000000001\", \"UCownBrand00000000000002\"]"),
            std::string::npos)
      << log;
}
