// Bulk requests: order, duplicates, failure entries, the pause after every id (recorded through the
// wait seam instead of slept), and the commands' argument checks through the dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "commands/registry.hpp"
#include "commands/scraper/transcript_commands.hpp"
#include "commands/ytdlp/ytdlp_transcripts.hpp"
#include "cpp/commands/youtube_fakes_env.hpp"

using core::json;
using namespace commands;

namespace {
struct RecordingWait {
  std::vector<long> pauses;
  BulkWait fn() {
    return [this](std::chrono::milliseconds p) { pauses.push_back(static_cast<long>(p.count())); };
  }
};

core::Result<json> call(const std::string& name, json args) {
  std::promise<core::Result<json>> answer;
  auto fut = answer.get_future();
  bool known = dispatch_command({name, std::move(args)}, [&](core::Result<json> r) { answer.set_value(std::move(r)); });
  if (!known) return core::err("unknown command");
  return fut.get();
}

const char* kBadId = "Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\"";
}  // namespace

TEST(BulkTranscripts, KeepsOrderAndPausesAfterEveryId) {
  testsupport::YoutubeFakesEnv env;  // yt-dlp fails; the watch page decides
  RecordingWait wait;
  auto out = get_bulk_transcripts({"json3Track1", "noCaptions1", "bad id", "json3Track1"}, wait.fn());
  EXPECT_EQ(wait.pauses, (std::vector<long>{500, 500, 500, 500}));
  json j = out.to_json();
  ASSERT_EQ(j["successful"].size(), 2u);
  EXPECT_EQ(j["successful"][0]["video_id"], "json3Track1");
  EXPECT_EQ(j["successful"][1]["video_id"], "json3Track1");  // a duplicate is scraped again
  EXPECT_EQ(j["failed"], (json{{{"video_id", "noCaptions1"}, {"error", "No caption tracks found in player response"}},
                               {{"video_id", "bad id"}, {"error", kBadId}}}));

  RecordingWait none;
  EXPECT_EQ(get_bulk_transcripts({}, none.fn()).to_json(), (json{{"successful", json::array()}, {"failed", json::array()}}));
  EXPECT_TRUE(none.pauses.empty());

  RecordingWait ytdlp_wait;
  auto y = ytdlp_get_bulk_transcripts({"bad", "alsobad"}, ytdlp_wait.fn());
  EXPECT_EQ(ytdlp_wait.pauses, (std::vector<long>{300, 300}));
  EXPECT_EQ(y.failed.size(), 2u);
}

TEST(BulkTranscripts, CommandsReadTheirArgumentsFirst) {
  testsupport::YoutubeFakesEnv env;
  struct Case {
    const char* command;
    json args;
    json expected;  // the answer, or the error text as a string
  } cases[] = {
      {"get_bulk_transcripts", json::object(),
       "invalid args `videoIds` for command `get_bulk_transcripts`: command get_bulk_transcripts missing required key "
       "videoIds"},
      {"get_bulk_transcripts", {{"videoIds", "abc"}},
       "invalid args `videoIds` for command `get_bulk_transcripts`: invalid type: string \"abc\", expected a sequence"},
      {"get_bulk_transcripts", {{"videoIds", json::array()}}, {{"successful", json::array()}, {"failed", json::array()}}},
      {"get_bulk_transcripts", {{"videoIds", {"x"}}},
       {{"successful", json::array()}, {"failed", {{{"video_id", "x"}, {"error", kBadId}}}}}},
      {"get_transcript", {{"videoId", 5}},
       "invalid args `videoId` for command `get_transcript`: invalid type: integer `5`, expected a string"},
      {"get_transcript", {{"videoId", "kZsVStYdmws"}}, "This video requires login to access."},
      {"ytdlp_get_bulk_transcripts", {{"videoIds", {1}}},
       "invalid args `videoIds` for command `ytdlp_get_bulk_transcripts`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_EQ(r.ok() ? *r : json(r.error()), c.expected) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(env.site().requests().size(), 1u) << "only the login page was read";
}
