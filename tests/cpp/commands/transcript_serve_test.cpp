// The transcript and yt-dlp commands through the real program in serve mode, against the fake
// YouTube site and the fake yt-dlp, both as separate processes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "cpp/commands/fake_ytdlp_env.hpp"
#include "support/child_process.hpp"

using core::json;
using testsupport::ChildProcess;

TEST(TranscriptCommandsServed, AnswerThroughTheProgram) {
  testsupport::TempDir dir;
  ChildProcess site({std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-youtube_web", "--fixtures",
                     std::string(QUORVANTIS_SOURCE_DIR) + "/tests/fixtures/captions", "--port", "0"});
  // The fake site was started with port 0, so the chosen address is read from its first output
  // line. `substr` cuts off the "Listening on " prefix.
  auto listening = site.read_stdout_line();
  ASSERT_TRUE(listening) << site.stderr_text();
  std::string origin = listening->substr(std::string("Listening on ").size());

  // The fake yt-dlp has a single rule, which answers any run that carries `--dump-json`.
  testsupport::FakeYtdlpEnv ytdlp(json::array(
      {{{"when", {"--dump-json"}}, {"stdout", R"({"id":"abcdefghijk","title":"From yt-dlp","duration":12.5})"}}}));
  // The app gets its own isolated environment. Its YouTube web address points at the fake site,
  // and `TMPDIR` points at the test's folder.
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_YOUTUBE_WEB_URL"] = origin;
  env["TMPDIR"] = dir.path();
  ChildProcess app({QUORVANTIS_BIN, "--serve", "--port", "0"}, env);
  auto line = app.read_stdout_line();
  ASSERT_TRUE(line) << app.stderr_text();
  std::smatch m;
  // The serve line must match exactly. The regex captures the port and the access token used by
  // the client below.
  ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=(\w+))")));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  // A read timeout of 60 seconds leaves room for commands that start yt-dlp.
  client.set_read_timeout(60, 0);
  httplib::Headers auth = {{"Authorization", "Bearer " + std::string(m[2])}};

  struct Case {
    const char* command;
    json args;
    int status;
    json expected;  // a few members of the answer, or the error text
  } cases[] = {
      {"get_transcript", {{"videoId", "xmlCaption1"}}, 200,
       {{"video_id", "xmlCaption1"}, {"title", "Video xmlCaption1 & friends"}, {"word_count", 20}}},
      {"get_transcript", {{"videoId", "kZsVStYdmws"}}, 400, "This video requires login to access."},
      {"get_transcript", {{"videoId", "../../x"}}, 400,
       "Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\""},
      {"ytdlp_get_video_metadata", {{"videoId", "abcdefghijk"}}, 200,
       {{"id", "abcdefghijk"}, {"title", "From yt-dlp"}, {"duration", 12.5}, {"view_count", 0}}},
      {"ytdlp_get_channel_info", {{"channelUrl", "https://evil.example/@x"}}, 400,
       "Invalid channel address: expected a YouTube address, an @handle or a channel id"},
  };
  for (const auto& c : cases) {
    // Each command is posted to `/ipc/<name>` with the bearer token and its arguments as a JSON
    // body.
    auto res = client.Post((std::string("/ipc/") + c.command).c_str(), auth, c.args.dump(), "application/json");
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command << " " << res->body;
    json body = json::parse(res->body);
    // An object as the expected value checks only the listed members. A string compares the whole
    // body, which is then the error text.
    if (c.expected.is_object()) {
      for (auto& [k, v] : c.expected.items()) EXPECT_EQ(body[k], v) << c.command << " " << k;
    } else {
      EXPECT_EQ(body, c.expected) << c.command;
    }
  }
  EXPECT_EQ(ytdlp.runs().size(), 3u) << "two failed subtitle runs of the scraper and one metadata run";
}
