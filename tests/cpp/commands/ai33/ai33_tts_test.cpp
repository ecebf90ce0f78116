// Ai33 task speech through the fake backend's task relay, paced by a manual clock: the creation body,
// the polling to the time limit, the replies that end it, and the download of the finished audio.
#include "commands/ai33/ai33_tts.hpp"

#include <gtest/gtest.h>

#include "cpp/commands/research_fakes.hpp"
#include "support/manual_clock.hpp"

using core::json;
using commands::Ai33Request;

namespace {

class Ai33Tts : public testsupport::ResearchFakes {
 protected:
  // Every call gets a fixed voice, owner and token, so only the text varies; passing blank text
  // later makes the empty-text check reachable without changing the token.
  static Ai33Request request(std::string text = "Hello there") {
    Ai33Request r;
    r.text = std::move(text);
    r.voice_id = "shared-1";
    r.public_owner_id = "owner-1";
    r.session_token = "tok";
    return r;
  }
  // Keeps only the polling requests, told apart by their "/api/ai33/task/" path prefix, so cases
  // can count polls without counting the creation POST or the audio download.
  std::vector<json> status_requests() const {
    std::vector<json> out;
    for (auto& r : backend_->requests())
      if (r["path"].get<std::string>().rfind("/api/ai33/task/", 0) == 0) out.push_back(r);
    return out;
  }
  // The task code waits on this clock instead of sleeping, so a 60-second poll limit runs at once
  // and each wait is recorded for checking.
  testsupport::ManualClock clock_;
};

// Compares exact text, so key order (sorted here), number formatting and which optional members
// appear are all fixed.
TEST_F(Ai33Tts, CreationBody) {
  Ai33Request bare;
  bare.text = "Hi";
  bare.voice_id = "v";
  EXPECT_EQ(commands::ai33_create_body(bare),
            R"({"model_id":"eleven_multilingual_v2","text":"Hi","voice_id":"v","voice_settings":)"
            R"({"similarity_boost":0.75,"stability":0.5,"use_speaker_boost":true}})");
  // Aggregate order sets empty strings and explicit numbers; the expected body shows an empty
  // model and owner are still sent, the text keeps its spaces, speed and style appear, and the
  // token stays out of the body.
  Ai33Request full{" Hi ", "v", "", "tok", "", 0.25, 0.5, 0.0, 1.1};
  EXPECT_EQ(commands::ai33_create_body(full),
            R"({"model_id":"","public_owner_id":"","text":" Hi ","voice_id":"v","voice_settings":)"
            R"({"similarity_boost":0.5,"speed":1.1,"stability":0.25,"style":0.0,"use_speaker_boost":true}})");
}

// Stderr is captured around the whole run so the progress log can be matched line for line against
// the task id the fake assigned.
TEST_F(Ai33Tts, TaskRunsToItsAudio) {
  testing::internal::CaptureStderr();
  auto audio = commands::generate_ai33_audio(request(), clock_);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_EQ(*audio, "MP3:shared-1:Hello there");
  // Created once, asked three times (300 ms apart), downloaded once without the session token.
  auto reqs = backend_->requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0]["path"], "/api/ai33/tts");
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(reqs[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(reqs[0]["body"], commands::ai33_create_body(request()));
  // "/api/ai33/task/" is 15 characters, so cutting them off the first poll's path leaves just the
  // task id used in the later checks.
  const std::string task = status_requests().at(0)["path"].get<std::string>().substr(15);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(reqs[i]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(reqs[4]["path"], "/ai33/audio/" + task + ".mp3");
  // The token goes only to the relay; the audio address is fetched without it.
  EXPECT_FALSE(reqs[4]["headers"].contains("authorization"));
  // Three polls mean three 300 ms waits, one before each poll, which gives three equal entries.
  EXPECT_EQ(clock_.waits(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(300)));
  EXPECT_EQ(log, "[Ai33] Creating TTS task...\n[Ai33] Task created with ID: " + task + "\n[Ai33] Task " + task +
                     " status: processing\n[Ai33] Task " + task + " status: processing\n[Ai33] Task " + task +
                     " status: done\n[Ai33] Downloading audio from: " + backend_->origin() + "/ai33/audio/" + task +
                     ".mp3\n[Ai33] Received 24 bytes of audio\n");
}

// Each case scripts one bad reply, either to the creation POST or to a status GET, and the
// expected poll count shows where the task stopped: 0 for creation failures and 1 for status
// failures.
TEST_F(Ai33Tts, RepliesThatEndTheTask) {
  const std::string origin = backend_->origin();
  struct Case {
    std::vector<json> scripts;
    std::string expected;
    size_t status_requests;
  } cases[] = {
      {{{{"method", "POST"}, {"body", R"({"success":false,"task_id":"t"})"}}}, "Ai33 task creation failed", 0},
      {{{{"method", "POST"}, {"body", R"({"success":true})"}}},
       "Failed to parse Ai33 task response: error decoding response body", 0},
      {{{{"method", "POST"}, {"status", 401}, {"body", R"({"error":"x"})"}}}, "x", 0},
      {{{{"method", "POST"}, {"status", 500}, {"body", "boom"}, {"content_type", "text/plain"}}},
       "Ai33 API error (500 Internal Server Error): boom", 0},
      {{{{"method", "GET"}, {"body", R"({"id":"t","status":"error","error_message":null})"}}},
       "Ai33 task failed: Unknown error", 1},
      {{{{"method", "GET"}, {"body", R"({"id":"t","status":"error","error_message":"voice banned"})"}}},
       "Ai33 task failed: voice banned", 1},
      {{{{"method", "GET"}, {"body", R"({"id":"t","status":"done","metadata":null})"}}},
       "Ai33 task completed but no audio URL in response", 1},
      {{{{"method", "GET"}, {"body", R"({"id":"t","status":"done","metadata":{"size":3}})"}}},
       "Ai33 task completed but no audio URL in response", 1},
      {{{{"method", "GET"}, {"status", 401}, {"body", R"({"error":"x"})"}}}, "x", 1},
      {{{{"method", "GET"}, {"status", 401}, {"body", "<html>"}, {"content_type", "text/html"}}},
       "Session expired - please log in again", 1},
      {{{{"method", "GET"}, {"body", "processing"}}}, "Failed to parse Ai33 status response: error decoding response body",
       1},
      {{{{"method", "GET"},
         {"body", json({{"id", "t"}, {"status", "done"}, {"metadata", {{"audio_url", origin + "/gone.mp3"}}}}).dump()}}},
       "Failed to download audio: HTTP 404 Not Found", 1},
  };
  for (const auto& c : cases) {
    // Clears the earlier case's scripts and recorded requests so counts and replies don't leak
    // between cases.
    backend_->reset();
    for (const auto& s : c.scripts) backend_->script(s);
    auto r = commands::generate_ai33_audio(request(), clock_);
    // A success is turned into "<ok>" so it shows up as a mismatch next to the expected error
    // text.
    EXPECT_EQ(r.ok() ? "<ok>" : r.error(), c.expected) << c.scripts[0].dump();
    EXPECT_EQ(status_requests().size(), c.status_requests) << c.scripts[0].dump();
  }
}

// The status check is case-sensitive: "Done" counts as still running, so polling goes on until the
// time limit.
TEST_F(Ai33Tts, AStatusThatIsNotDoneInLowerCaseRunsToTheLimit) {
  // With times set to -1 the same reply serves every poll, which the count of 201 below depends
  // on.
  backend_->script({{"method", "GET"}, {"body", R"({"id":"t","status":"Done"})"}, {"times", -1}});
  // The audio result is rewrapped as a Result<json> so error_of can take it.
  EXPECT_EQ(error_of([&]() -> core::Result<json> {
              QV_TRY(a, commands::generate_ai33_audio(request(), clock_));
              return json(a);
            }()),
            "Ai33 task timed out after 60 seconds");
  // Passes start at 0, 0.3, ... 60.0 s (not more than 60 s yet), each asking once.
  EXPECT_EQ(status_requests().size(), 201u);
}

TEST_F(Ai33Tts, TaskIdsAndAudioAddresses) {
  // An id is one path segment; one the client would fold is never asked for.
  backend_->script({{"method", "POST"}, {"body", R"({"success":true,"task_id":"a/b"})"}});
  // The fake answers the encoded id "a%2Fb" as an unknown task, so the error here comes from the
  // backend rather than from the client.
  EXPECT_EQ(error_of([&]() -> core::Result<json> {
              QV_TRY(a, commands::generate_ai33_audio(request(), clock_));
              return json(a);
            }()),
            "Task not found");
  EXPECT_EQ(status_requests().at(0)["target"], "/api/ai33/task/a%2Fb");
  backend_->reset();
  // ".." would be folded away as a path segment, so the client refuses it before any poll is sent.
  backend_->script({{"method", "POST"}, {"body", R"({"success":true,"task_id":".."})"}});
  auto r = commands::generate_ai33_audio(request(), clock_);
  EXPECT_EQ(r.ok() ? "<ok>" : r.error(), "Failed to check Ai33 task status: the task id \"..\" cannot be asked for");
  EXPECT_TRUE(status_requests().empty());

  // Only http and https audio addresses are fetched.
  backend_->reset();
  // A file: address in a finished task ends in a download error and is never read.
  backend_->script({{"method", "GET"},
                    {"body", R"({"id":"t","status":"done","metadata":{"audio_url":"file:///etc/hostname"}})"}});
  r = commands::generate_ai33_audio(request(), clock_);
  EXPECT_EQ((r.ok() ? "<ok>" : r.error()).rfind("Failed to download Ai33 audio: ", 0), 0u) << r.error();

  // Checked before anything is sent: the token first.
  backend_->reset();
  // Both checks run before any request: with an empty token the session error wins over the blank
  // text, and once a token is given the blank text is refused.
  auto blank = request(" \n ");
  blank.session_token = "";
  EXPECT_EQ(commands::generate_ai33_audio(blank, clock_).error(), "Session expired - please log in again");
  blank.session_token = "tok";
  EXPECT_EQ(commands::generate_ai33_audio(blank, clock_).error(), "Text cannot be empty");
  EXPECT_TRUE(backend_->requests().empty());
}

// The first script points the finished task at /three.mp3 and the second serves that file, so the
// command's answer is the three bytes "abc" as the JSON numbers 97, 98 and 99.
TEST_F(Ai33Tts, CommandAnswersTheBytesAsNumbers) {
  backend_->script({{"method", "GET"},
                    {"body", json({{"id", "t"}, {"status", "done"}, {"metadata", {{"audio_url", backend_->origin() + "/three.mp3"}}}}).dump()}});
  backend_->script({{"method", "GET"}, {"path", "/three.mp3"}, {"body", "abc"}, {"content_type", "audio/mpeg"}});
  auto r = call("generate_voice_ai33", {{"text", "Hi"}, {"voiceId", "v"}, {"authToken", "tok"}, {"stability", 1}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), "[97,98,99]");
  // The integer stability 1 from the page comes out as 1.0 in the creation body.
  EXPECT_EQ(backend_->requests().at(0)["body"],
            R"({"model_id":"eleven_multilingual_v2","text":"Hi","voice_id":"v","voice_settings":)"
            R"({"similarity_boost":0.75,"stability":1.0,"use_speaker_boost":true}})");
}

}  // namespace
