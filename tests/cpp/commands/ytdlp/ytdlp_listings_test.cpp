// yt-dlp listings and metadata against the fake executable: channel addresses (and the refusal of
// foreign ones), channel videos, the two-step channel information, and video metadata.
#include "commands/ytdlp/ytdlp_listings.hpp"

#include <gtest/gtest.h>

#include "core/json_answer.hpp"
#include "cpp/commands/youtube_fakes_env.hpp"
#include "cpp/commands/ytdlp/shorts_listing.hpp"

using core::json;
using namespace commands;

TEST(YtdlpListings, ChannelAddresses) {
  testsupport::YoutubeFakesEnv env;
  // o is the origin of the fake environment. Bare forms are built on it, while a youtube.com
  // address is kept as given.
  const std::string o = env.origin();
  const std::string refused = "Invalid channel address: expected a YouTube address, an @handle or a channel id";
  // For videos, /shorts is appended unless already present; an @handle or a UC id is accepted, but
  // a bare name or an empty input is refused. For info, a bare name or an empty input is taken as
  // a handle. Handle text is percent-encoded, so ../, ?, # and a leading -- stay inside one path
  // segment. Other hosts and a youtube.com user-part address are refused for both. A file URL is
  // refused for videos but taken as handle text for info.
  struct Case {
    std::string input;
    std::string videos;  // address or error of channel_videos_address
    std::string info;    // address or error of channel_info_address
  } cases[] = {
      {o + "/@someone/shorts", o + "/@someone/shorts", o + "/@someone/shorts"},
      {"https://www.youtube.com/@someone", "https://www.youtube.com/@someone/shorts", "https://www.youtube.com/@someone"},
      {"@someone", o + "/@someone/shorts", o + "/@someone"},
      {"someone", refused, o + "/@someone"},
      {"UCxyz", o + "/channel/UCxyz/shorts", o + "/channel/UCxyz"},
      {"", refused, o + "/@"},
      {"@a/../../x?y#z", o + "/@a%2F..%2F..%2Fx%3Fy%23z/shorts", o + "/@a%2F..%2F..%2Fx%3Fy%23z"},
      {"https://evil.example/shorts", refused, refused},
      {"https://www.youtube.com@evil.example/x", refused, refused},
      {"--exec=rm -rf /shorts", refused, o + "/@--exec%3Drm%20-rf%20%2Fshorts"},
      {"file:///etc/passwd/shorts", refused, o + "/@file%3A%2F%2F%2Fetc%2Fpasswd%2Fshorts"},
  };
  for (const auto& c : cases) {
    auto v = channel_videos_address(c.input);
    EXPECT_EQ(v.ok() ? *v : v.error(), c.videos) << c.input;
    auto i = channel_info_address(c.input);
    EXPECT_EQ(i.ok() ? *i : i.error(), c.info) << c.input;
  }
}

TEST(YtdlpListings, ChannelVideos) {
  // The listing has seven lines. The line that is not JSON and the entry with an empty id are
  // dropped, leaving five.
  testsupport::YoutubeFakesEnv env(json::array({{{"stdout_lines", testsupport::shorts_listing()}}}));
  auto r = ytdlp_get_channel_videos("@someone", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 5u);
  // A's last thumbnail, t2, is used. B's last thumbnail has no url, so B's thumbnail is null
  // rather than t1. A missing title becomes "Unknown", and a short upload_date is passed through
  // as is.
  EXPECT_EQ((*r)[0].to_json(), json::parse(R"({"id":"aaaaaaaaaaa","title":"A","view_count":10,"duration":null,
                                              "upload_date":"20240131","thumbnail":"t2"})"));
  EXPECT_EQ((*r)[1].to_json(), json::parse(R"({"id":"bbbbbbbbbbb","title":"Unknown","view_count":30,"duration":null,
                                              "upload_date":"202401","thumbnail":null})"));
  // C's fractional view_count, 10.5, is not kept.
  EXPECT_EQ((*r)[2].view_count, std::nullopt);
  // A limit of 0 is passed as given; no limit becomes 100.
  ASSERT_TRUE(ytdlp_get_channel_videos("UCxyz", 0).ok());
  auto refused = ytdlp_get_channel_videos("", 5);
  EXPECT_FALSE(refused.ok());
  auto argvs = env.ytdlp().argvs();
  ASSERT_EQ(argvs.size(), 2u) << "a refused address runs nothing";
  // The address follows "--", so yt-dlp reads it as an address, not as an option.
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--playlist-end", "100", "--",
                                                env.origin() + "/@someone/shorts"}));
  EXPECT_EQ(argvs[1][3], "0");
}

TEST(YtdlpListings, ChannelInfoInOneOrTwoAttempts) {
  json full = {{"id", "@handle"}, {"channel_id", "UC1"}, {"uploader", "Up"}, {"title", "T"},
               {"channel_follower_count", 1234}, {"thumbnails", {{{"url", "p1"}}, {{"url", "p2"}}}},
               {"description", "about"}};
  // The first attempt reads only the first line: id from channel_id, name from uploader,
  // subscribers from channel_follower_count, and the last thumbnail. The sparse case shows
  // subscriber_count is also read, with an empty id and "Unknown Channel" as defaults. A first
  // line that is not JSON fails without a second attempt. The second attempt yields only the id
  // and name. A 404 on an ERROR line, or "does not exist", means the channel is missing. A 404 in
  // a WARNING does not, so the network case quotes stderr whole.
  struct Case {
    const char* name;
    json rules;
    std::string expected;  // answer dumped, or error
    std::vector<std::string> second_address_suffix;  // empty: one attempt only
  } cases[] = {
      {"first attempt", {{{"when", {"0"}}, {"stdout_lines", {full, "junk"}}}},
       R"({"id":"UC1","name":"Up","subscriber_count":1234,"thumbnail":"p2","description":"about"})", {}},
      {"first attempt, sparse", {{{"when", {"0"}}, {"stdout", "{\"subscriber_count\": 5}\n"}}},
       R"({"id":"","name":"Unknown Channel","subscriber_count":5,"thumbnail":null,"description":null})", {}},
      {"first attempt unreadable", {{{"when", {"0"}}, {"stdout", "not json\n{}\n"}}},
       "Failed to parse channel info from yt-dlp output", {}},
      {"second attempt", {{{"when", {"0"}}, {"exit", 1}}, {{"when", {"1"}}, {"stdout_lines", {full}}}},
       R"({"id":"UC1","name":"Up","subscriber_count":null,"thumbnail":null,"description":null})", {"/videos"}},
      {"second attempt fails", {{{"when", {"0"}}, {"exit", 1}}, {{"when", {"1"}}, {"stderr", "ERROR: x\n"}, {"exit", 1}}},
       "yt-dlp failed to get channel info: ERROR: x\n", {"/videos"}},
      {"second attempt empty", {{{"when", {"0"}}, {"exit", 1}}, {{"when", {"1"}}}},
       "Failed to extract channel info from videos", {"/videos"}},
      // yt-dlp's answers for a channel YouTube does not have
      {"no such handle: the page is missing, so are the others",
       {{{"when", {"0"}}, {"stderr", "ERROR: [youtube:tab] @handle: Unable to download webpage: HTTP Error 404: Not Found "
                                     "(caused by <HTTPError 404: Not Found>)\n"}, {"exit", 1}}},
       "Channel not found", {}},
      {"no such channel id, said on the second attempt",
       {{{"when", {"0"}}, {"stderr", "ERROR: [youtube:tab] UCx: Unable to recognize tab page\n"}, {"exit", 1}},
        {{"when", {"1"}}, {"stderr", "ERROR: [youtube:tab] UCx: This channel does not exist.\n"}, {"exit", 1}}},
       "Channel not found", {"/videos"}},
      // a 404 in a warning (a picture) and a network failure say nothing about the channel
      {"network down",
       {{{"stderr", "WARNING: [youtube] thumbnail: HTTP Error 404: Not Found\nERROR: [youtube:tab] @handle: Unable to "
                    "download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>\n"}, {"exit", 1}}},
       "yt-dlp failed to get channel info: WARNING: [youtube] thumbnail: HTTP Error 404: Not Found\nERROR: [youtube:tab] "
       "@handle: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>\n",
       {"/videos"}},
  };
  for (const auto& c : cases) {
    testsupport::YoutubeFakesEnv env(c.rules);
    // The first attempt uses the address as given, trailing slashes included. The second attempt
    // drops those slashes before adding /videos.
    auto r = ytdlp_get_channel_info(env.origin() + "/@handle//");
    EXPECT_EQ(r.ok() ? r->to_json().dump() : r.error(), c.expected) << c.name;
    auto argvs = env.ytdlp().argvs();
    // The number of runs shows whether a second attempt was made.
    ASSERT_EQ(argvs.size(), 1 + c.second_address_suffix.size()) << c.name;
    EXPECT_EQ(argvs[0], (std::vector<std::string>{"--dump-json", "--playlist-items", "0", "--flat-playlist", "--",
                                                  env.origin() + "/@handle//"}));
    if (!c.second_address_suffix.empty()) {
      EXPECT_EQ(argvs[1], (std::vector<std::string>{"--dump-json", "--playlist-items", "1", "--flat-playlist", "--",
                                                    env.origin() + "/@handle/videos"}));
    }
  }
}

TEST(YtdlpListings, VideoMetadata) {
  // The first rule answers only the bad id's watch address, with cut-off JSON. The other rule
  // answers any other id, with blanks around its JSON.
  testsupport::YoutubeFakesEnv env(json::array(
      {{{"url_contains", "v=badjsonxxxx"}, {"stdout", "{\"id\": "}},
       {{"stdout", R"(  {"title":"T","view_count":7,"like_count":2,"tags":["a",3,"b",null],"thumbnail":"th",
                      "channel_id":"UC1","channel":"C","upload_date":"20240101","description":"d"}  )"}}}));
  auto m = ytdlp_get_video_metadata("abcdefghijk");
  ASSERT_TRUE(m.ok()) << m.error();
  // The id comes from the request, tags keep only strings, a missing comment_count is null, and a
  // missing duration reads as 0.0.
  EXPECT_EQ(m->to_json(), json::parse(R"({"id":"abcdefghijk","title":"T","description":"d","view_count":7,
      "like_count":2,"comment_count":null,"duration":0.0,"upload_date":"20240101","channel_id":"UC1","channel":"C",
      "tags":["a","b"],"thumbnail":"th"})"));
  auto bad = ytdlp_get_video_metadata("badjsonxxxx");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Failed to parse yt-dlp output: ", 0), 0u) << bad.error();
  // An id containing ";" is refused before yt-dlp runs, so only two runs are recorded.
  auto refused = ytdlp_get_video_metadata("a;b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(env.ytdlp().argvs(), (std::vector<std::vector<std::string>>{
                                     {"--dump-json", "--no-download", "--", env.watch("abcdefghijk")},
                                     {"--dump-json", "--no-download", "--", env.watch("badjsonxxxx")}}));
}
