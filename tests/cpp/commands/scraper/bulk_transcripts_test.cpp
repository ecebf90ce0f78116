// Bulk requests: order, duplicates, failure entries, the pause after every request (recorded through the
// wait seam instead of slept), the bound on a list, and the commands' argument checks through the dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "commands/registry.hpp"
#include "commands/scraper/transcript_commands.hpp"
#include "commands/scraper/ytdlp_transcripts.hpp"
#include "cpp/commands/youtube_fakes_env.hpp"

using core::json;
using namespace commands;

namespace {
// Collects each pause the bulk functions ask for, in milliseconds, instead of sleeping, so tests
// can check how many pauses happened and how long each one was.
struct RecordingWait {
  std::vector<long> pauses;
  // The returned function captures this, so the RecordingWait must outlive every call that uses
  // it.
  BulkWait fn() {
    return [this](std::chrono::milliseconds p) { pauses.push_back(static_cast<long>(p.count())); };
  }
};

// Dispatches through the registry and blocks on the answer; when dispatch_command reports the name
// as unknown, the future is never awaited and a local error is returned, so an unrecognised name
// cannot hang the test.
core::Result<json> call(const std::string& name, json args) {
  std::promise<core::Result<json>> answer;
  auto fut = answer.get_future();
  bool known = dispatch_command({name, std::move(args)}, [&](core::Result<json> r) { answer.set_value(std::move(r)); });
  if (!known) return core::err("unknown command");
  return fut.get();
}

// Error expected for any id refused by the format check before a request is made.
const char* kBadId = "Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\"";
}  // namespace

TEST(BulkTranscripts, KeepsOrderAndPausesAfterEveryRequest) {
  testsupport::YoutubeFakesEnv env;  // yt-dlp fails; the watch page decides
  RecordingWait wait;
  // Four ids but only three pauses: "bad id" is refused before any request, so only the two
  // json3Track1 entries and noCaptions1 each pay a 500 ms pause.
  auto out = get_bulk_transcripts({"json3Track1", "noCaptions1", "bad id", "json3Track1"}, wait.fn());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(wait.pauses, (std::vector<long>{500, 500, 500})) << "the refused id sent nothing and waits for nothing";
  json j = out->to_json();
  ASSERT_EQ(j["successful"].size(), 2u);
  EXPECT_EQ(j["successful"][0]["video_id"], "json3Track1");
  EXPECT_EQ(j["successful"][1]["video_id"], "json3Track1");  // a duplicate is scraped again
  // Failures keep input order and carry each id's own reason, while the duplicate shows up twice
  // in successful instead of being collapsed.
  EXPECT_EQ(j["failed"], (json{{{"video_id", "noCaptions1"}, {"error", "No caption tracks found in player response"}},
                               {{"video_id", "bad id"}, {"error", kBadId}}}));

  RecordingWait none;
  // An empty list still answers with both arrays, each empty, and asks for no pause.
  auto empty = get_bulk_transcripts({}, none.fn());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->to_json(), (json{{"successful", json::array()}, {"failed", json::array()}}));
  EXPECT_TRUE(none.pauses.empty());
}

// Ids refused before any request cost no pause; a list longer than any the page sends is refused whole,
// before anything is asked of YouTube or yt-dlp.
TEST(BulkTranscripts, RefusedIdsAndOverlongListsSendNothingAndWaitForNothing) {
  testsupport::YoutubeFakesEnv env;
  // Fifty-one ids exceed the limit of 50 named in the message; fifty malformed ids stay within it,
  // so that list is answered with every id failed instead of being refused.
  const std::string too_many = "Too many video ids: at most 50 per request, got 51";
  std::vector<std::string> fifty_bad(50, "bad");
  std::vector<std::string> fifty_one_valid(51, "json3Track1");
  struct Case {
    const char* label;
    std::vector<std::string> ids;
    std::string error;  // empty: answered, every id failed
  } cases[] = {
      {"two bad ids", {"bad", "alsobad"}, ""},
      {"fifty bad ids", fifty_bad, ""},
      {"fifty-one ids", fifty_one_valid, too_many},
  };
  for (const auto& c : cases) {
    RecordingWait scraper_wait, ytdlp_wait;
    // The scraper and the yt-dlp variant are expected to share the same limit and id check, so
    // every case runs against both.
    auto s = get_bulk_transcripts(c.ids, scraper_wait.fn());
    auto y = ytdlp_get_bulk_transcripts(c.ids, ytdlp_wait.fn());
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok() && y.ok()) << c.label;
      EXPECT_EQ(s->failed.size(), c.ids.size()) << c.label;
      EXPECT_EQ(y->failed.size(), c.ids.size()) << c.label;
    } else {
      EXPECT_EQ(s.ok() ? "" : s.error(), c.error) << c.label;
      EXPECT_EQ(y.ok() ? "" : y.error(), c.error) << c.label;
    }
    EXPECT_TRUE(scraper_wait.pauses.empty()) << c.label;
    EXPECT_TRUE(ytdlp_wait.pauses.empty()) << c.label;
  }
  // Across all cases neither the fake site nor the fake yt-dlp was touched: refusals and malformed
  // ids are settled before any outside call.
  EXPECT_TRUE(env.site().requests().empty());
  EXPECT_TRUE(env.ytdlp().runs().empty());

  // Both commands answer the refusal as their error.
  json args = {{"videoIds", fifty_one_valid}};
  // Through the dispatcher the refusal comes back as the command's error string; an unexpected
  // success is dumped so the mismatch shows its body.
  for (const char* command : {"get_bulk_transcripts", "ytdlp_get_bulk_transcripts"}) {
    auto r = call(command, args);
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), too_many) << command;
  }
  EXPECT_TRUE(env.site().requests().empty());
  EXPECT_TRUE(env.ytdlp().runs().empty());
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
    // Successes compare as JSON values and failures as a JSON string holding the error text, so
    // one expected field covers both outcomes.
    EXPECT_EQ(r.ok() ? *r : json(r.error()), c.expected) << c.command << " " << c.args.dump();
  }
  // Exactly one page request across all cases: only the well-formed get_transcript id reaches the
  // site, while argument errors and the malformed "x" id never do.
  EXPECT_EQ(env.site().requests().size(), 1u) << "only the login page was read";
}
