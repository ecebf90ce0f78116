// Line speech through the fake backend: the two routes, the relay's reply kinds, the line file and its
// replacement, the log lines, and the checks made before anything is sent.
#include "commands/elevenlabs/line_speech.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cpp/commands/research_fakes.hpp"
#include "support/file_size_limit.hpp"
#include "support/file_text.hpp"
#include "support/manual_clock.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// The fixture builds the command arguments for session "session_1" with token "tok", finds the
// line file a run writes, and captures the log of one call.
class LineSpeech : public testsupport::ResearchFakes {
 protected:
  static json args(const std::string& voice, const std::string& text = "Hello there", uint32_t line = 0) {
    return {{"authToken", "tok"}, {"voiceId", voice}, {"text", text}, {"lineIndex", line}, {"sessionId", "session_1"}};
  }
  fs::path line_file(uint32_t line) const {
    // fs::canonical throws if the path does not exist, so call this only after a run has created
    // the temp directory. It also resolves links, so the path matches the one the command reports.
    return fs::canonical(dir_.path() + "/exports/audio/temp") / ("session_1_" + std::to_string(line) + ".mp3");
  }
  // The command's log lines and its answer.
  static std::pair<std::string, core::Result<json>> logged_call(const json& a) {
    testing::internal::CaptureStderr();
    auto r = call("generate_line_audio", a);
    return {testing::internal::GetCapturedStderr(), std::move(r)};
  }
};

TEST_F(LineSpeech, ElevenLabsRouteWithTimings) {
  auto [log, r] = logged_call(args("rachel", " Héllo "));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string path = line_file(0).string();
  // The fake backend's audio is "MP3:<voice>:<text>". That is 19 bytes here, because "é" takes two
  // bytes, while the log below counts 7 characters.
  const std::string audio = "MP3:rachel: Héllo ";
  const std::string size = std::to_string(audio.size());
  // The dump comparison also checks key order: success, file_path, message, then alignment.
  EXPECT_EQ(r->dump(), json({{"success", true},
                             {"file_path", path},
                             {"message", "Generated audio for line 0 (" + size + " bytes)"},
                             {"alignment", (*r)["alignment"]}})
                           .dump());
  // Timings are per character, so the two-byte "é" is a single entry.
  EXPECT_EQ((*r)["alignment"]["characters"], json({" ", "H", "é", "l", "l", "o", " "}));
  EXPECT_EQ((*r)["alignment"]["character_start_times_seconds"].size(), 7u);
  EXPECT_EQ((*r)["alignment"].begin().key(), "characters");
  EXPECT_EQ(testsupport::read_whole_file(path), audio);
  // The body in byte order, the text untrimmed, the default settings.
  auto sent = seen("/api/elevenlabs/tts").at(0);
  // The body's keys are sorted and the text keeps its spaces. With no voiceSettings given, these
  // are the defaults.
  EXPECT_EQ(sent["body"],
            R"({"model_id":"eleven_multilingual_v2","text":" Héllo ","voice_id":"rachel","voice_settings":)"
            R"({"similarity_boost":0.75,"speed":1.1,"stability":0.5,"style":0.0,"use_speaker_boost":true}})");
  EXPECT_EQ(sent["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(log, "[TTS] generate_line_audio called for line 0 with voice_id: rachel\n"
                 "[TTS] Text length: 7 chars, text preview: ' Héllo '\n"
                 "[TTS] Routing to ElevenLabs (premium/custom voice)\n"
                 "[TTS] Using model: eleven_multilingual_v2, speed: 1.1, stability: 0.5, similarity: 0.75, style: 0, "
                 "speaker_boost: true\n"
                 "[ElevenLabs] Sending request to proxy: " + backend_->origin() + "/api/elevenlabs/tts\n"
                 "[ElevenLabs] Response status: 200 OK, content-type: application/json; charset=utf-8\n"
                 "[ElevenLabs] Received " + size + " bytes of audio data with 7 character alignments\n"
                 "[TTS] Writing audio to: " + path + "\n"
                 "[TTS] SUCCESS: File written, size on disk: " + size + " bytes, path: " + path + "\n");
  EXPECT_EQ(log.find("Bearer"), std::string::npos);  // the token is never logged
}

TEST_F(LineSpeech, ReplyKinds) {
  struct Case {
    std::string voice, content_line, received_line;
  } cases[] = {
      {"raw-voice", "audio/mpeg", "[ElevenLabs] Received 16 bytes of raw audio data (no alignment)"},
      {"bare-voice", "unknown", "[ElevenLabs] Unknown content-type 'unknown', received 17 bytes"},
  };
  for (const auto& c : cases) {
    auto [log, r] = logged_call(args(c.voice, "Hi"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->contains("alignment")) << c.voice;
    EXPECT_NE(log.find("content-type: " + c.content_line + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(c.received_line + "\n"), std::string::npos) << log;
    EXPECT_EQ(testsupport::read_whole_file(line_file(0)), "MP3:" + c.voice + ":Hi");
  }
}

TEST_F(LineSpeech, RelayFailures) {
  const std::string aligned = R"("alignment":{"characters":[],"character_start_times_seconds":[],"character_end_times_seconds":[]})";
  struct Case {
    json script;
    std::string expected;
  } cases[] = {
      {{{"body", R"({"audio_base64":"QUJD",)" + aligned + "}"}}, "<ok>"},
      {{{"body", R"({"audio_base64":"QUI",)" + aligned + "}"}}, "Failed to decode base64 audio: Invalid padding"},
      {{{"body", R"({"audio_base64":"QUJD"})"}}, "Failed to parse JSON response: error decoding response body"},
      {{{"body", R"({"audio_base64":"QUJD","alignment":null})"}}, "Failed to parse JSON response: error decoding response body"},
      {{{"body", "not json"}}, "Failed to parse JSON response: error decoding response body"},
      {{{"status", 404}, {"body", "voice not found"}, {"content_type", "text/plain"}},
       "API error (404 Not Found): voice not found"},
      {{{"status", 401}, {"body", R"({"error":"x"})"}}, "Session expired - please log in again"},
  };
  for (const auto& c : cases) {
    backend_->reset();
    json s = c.script;
    s["path"] = "/api/elevenlabs/tts";
    backend_->script(s);
    auto [log, r] = logged_call(args("rachel"));
    EXPECT_EQ(error_of(r), c.expected) << s.dump();
    if (!r.ok()) {
      // Each failure is logged as an ERROR line. Replies with a status also log their body.
      EXPECT_NE(log.find("[ElevenLabs] ERROR: " + c.expected + "\n"), std::string::npos) << log;
      if (s.contains("status"))
        EXPECT_NE(log.find("[ElevenLabs] Error response body: " + s["body"].get<std::string>() + "\n"), std::string::npos);
    } else {
      // Empty timings come back as they came, not as absent ones.
      EXPECT_EQ((*r)["alignment"].dump(), json::parse("{" + aligned + "}")["alignment"].dump());
      EXPECT_NE(log.find("with 0 character alignments"), std::string::npos);
    }
  }
}

// A success status with a page, a message or nothing at all is no speech: the good line file stays.
TEST_F(LineSpeech, OnlyAudioReplacesALineFile) {
  // First a good line file is written, so that each failure below can be checked against it.
  ASSERT_TRUE(call("generate_line_audio", args("raw-voice", "good take")).ok());
  const std::string good = "MP3:raw-voice:good take";
  const std::string page = "<html><body>Service temporarily unavailable</body></html>";
  const std::string no_audio = "The voice service sent no audio";
  struct Case {
    json script;
    std::string expected;
  } cases[] = {
      {{{"body", page}, {"content_type", "text/html; charset=utf-8"}},
       "The voice service sent text instead of audio (text/html; charset=utf-8): " + page},
      {{{"body", "MP3:plain-voice:Hi"}, {"content_type", "text/plain"}},
       "The voice service sent text instead of audio (text/plain): MP3:plain-voice:Hi"},
      {{{"status", 204}, {"body", ""}, {"content_type", "audio/mpeg"}}, no_audio},
      {{{"body", ""}, {"content_type", "audio/mpeg"}}, no_audio},
      {{{"body", R"({"audio_base64":"","alignment":{"characters":[],"character_start_times_seconds":[],)"
                 R"("character_end_times_seconds":[]}})"}},
       no_audio},
      // A page is quoted by its start only.
      {{{"body", std::string(100000, 'x')}, {"content_type", "text/html"}},
       "The voice service sent text instead of audio (text/html): " + std::string(500, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    backend_->reset();
    json s = c.script;
    s["path"] = "/api/elevenlabs/tts";
    backend_->script(s);
    auto [log, r] = logged_call(args("rachel"));
    EXPECT_EQ(error_of(r), c.expected) << s.dump().substr(0, 200);
    EXPECT_NE(log.find("ERROR: " + c.expected + "\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(testsupport::read_whole_file(line_file(0)), good);
  }

  // The Ai33 route: its audio host answers with a page.
  backend_->reset();
  // The first GET answers a finished task with an audio URL on the fake origin. The second serves
  // a page at that URL.
  backend_->script({{"method", "GET"},
                    {"body", json({{"id", "t"}, {"status", "done"}, {"metadata", {{"audio_url", backend_->origin() + "/a.mp3"}}}})
                                 .dump()}});
  backend_->script({{"method", "GET"}, {"path", "/a.mp3"}, {"body", page}, {"content_type", "text/html"}});
  testsupport::ManualClock clock;
  // The function is called directly with a ManualClock instead of through the registry.
  commands::LineSpeechRequest req{"tok", "shared-1", "Hi", 0, "session_1", std::nullopt, ""};
  auto r = commands::generate_line_audio(req, clock);
  EXPECT_EQ(r.ok() ? "<ok>" : r.error(),
            "Failed to download Ai33 audio: the audio host sent text instead of audio (text/html): " + page);
  EXPECT_EQ(testsupport::read_whole_file(line_file(0)), good);
  // The folder still holds only the good file, with nothing partial left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(line_file(0).parent_path()), fs::directory_iterator()), 1);
}

// A link planted for the temp folder or for the line file never takes the write elsewhere.
TEST_F(LineSpeech, LinksPlantedInTheTempFolderAreNotWrittenThrough) {
  const fs::path temp = fs::path(dir_.path()) / "exports" / "audio" / "temp";
  const fs::path outside = fs::path(dir_.path()) / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "session_1_0.mp3") << "victim";
  fs::create_directories(temp.parent_path());
  // The temp folder itself is a link to a folder outside, and the command refuses it.
  fs::create_directory_symlink(outside, temp);
  EXPECT_EQ(error_of(call("generate_line_audio", args("raw-voice"))),
            "Failed to resolve audio temp directory: it is a link, which is not followed here");

  fs::remove(temp);
  fs::create_directories(temp);
  // The folder is now real, but the line file is a link outside. The write is refused, and the
  // outside file and its folder stay as they were.
  fs::create_symlink(outside / "session_1_0.mp3", temp / "session_1_0.mp3");
  EXPECT_EQ(error_of(call("generate_line_audio", args("raw-voice"))), "Resolved path escapes intended directory");
  EXPECT_EQ(testsupport::read_whole_file(outside / "session_1_0.mp3"), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(LineSpeech, ChecksBeforeAnythingIsSent) {
  struct Case {
    json args;
    std::string expected;
    bool logs;
  } cases[] = {
      {{{"authToken", ""}, {"voiceId", "v"}, {"text", " \n\t "}, {"lineIndex", 0}, {"sessionId", "s"}},
       "Session expired - please log in again", true},
      {{{"authToken", "tok"}, {"voiceId", "v"}, {"text", " \n\u3000"}, {"lineIndex", 0}, {"sessionId", "s"}},
       "Text cannot be empty", true},
      {{{"authToken", "tok"}, {"voiceId", "v"}, {"text", "Hi"}, {"lineIndex", 0}, {"sessionId", "s"},
        {"voiceSettings", {{"model_id", "m"}, {"stability", 1}, {"similarity_boost", 1}, {"style", 0}, {"use_speaker_boost", true}}}},
       "invalid args `voiceSettings` for command `generate_line_audio`: missing field `speed`", false},
  };
  for (const auto& c : cases) {
    auto [log, r] = logged_call(c.args);
    EXPECT_EQ(error_of(r), c.expected);
    EXPECT_EQ(log.empty(), !c.logs) << log;
  }
  // None of these checks let a request reach the backend.
  EXPECT_TRUE(backend_->requests().empty());
  // A session id that cannot name a file is found after the speech, which is then dropped.
  json bad = args("rachel");
  bad["sessionId"] = "a/b";
  EXPECT_EQ(error_of(call("generate_line_audio", bad)), "Invalid session ID");
  EXPECT_EQ(seen("/api/elevenlabs/tts").size(), 1u);
}

TEST_F(LineSpeech, RegeneratingReplacesAndAFailedWriteKeepsTheFile) {
  ASSERT_TRUE(call("generate_line_audio", args("raw-voice", "first take", 3)).ok());
  auto again = call("generate_line_audio", args("raw-voice", "second, longer take", 3));
  ASSERT_TRUE(again.ok()) << again.error();
  // "MP3:raw-voice:second, longer take" is 33 bytes. The next text makes 44, which the 10-byte
  // limit refuses.
  EXPECT_EQ((*again)["message"], "Generated audio for line 3 (33 bytes)");
  {
    testsupport::FileSizeLimit limit(10);  // the disk fills up during the write
    EXPECT_EQ(error_of(call("generate_line_audio", args("raw-voice", "a third take that will not fit", 3))),
              "Failed to write 44 bytes to audio file: File too large");
  }
  // The failed write leaves the second take in place and no other file in the folder.
  EXPECT_EQ(testsupport::read_whole_file(line_file(3)), "MP3:raw-voice:second, longer take");
  EXPECT_EQ(std::distance(fs::directory_iterator(line_file(3).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LineSpeech, SharedLibraryVoicesGoThroughAi33) {
  testsupport::ManualClock clock;
  commands::LineSpeechRequest req{"tok", "shared-1", "Hi", 2, "session_1", std::nullopt, ""};
  testing::internal::CaptureStderr();
  auto r = commands::generate_line_audio(req, clock);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->to_json().contains("alignment"));
  // 15 bytes, as in the log line below.
  EXPECT_EQ(testsupport::read_whole_file(line_file(2)), "MP3:shared-1:Hi");
  // Every setting goes along; speaker boost is always asked for.
  EXPECT_EQ(seen("/api/ai33/tts").at(0)["body"],
            R"({"model_id":"eleven_multilingual_v2","public_owner_id":"","text":"Hi","voice_id":"shared-1",)"
            R"("voice_settings":{"similarity_boost":0.75,"speed":1.1,"stability":0.5,"style":0.0,"use_speaker_boost":true}})");
  EXPECT_TRUE(seen("/api/elevenlabs/tts").empty());
  EXPECT_NE(log.find("[TTS] Routing to Ai33 (public voice)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[TTS] Ai33 returned 15 bytes of audio\n"), std::string::npos) << log;

  // A null owner id is the ElevenLabs route.
  json a = args("rachel");
  // A null publicOwnerId goes to ElevenLabs. It is the only call in this test to reach that path,
  // so exactly one request is seen there.
  a["publicOwnerId"] = nullptr;
  ASSERT_TRUE(call("generate_line_audio", a).ok());
  EXPECT_EQ(seen("/api/elevenlabs/tts").size(), 1u);
}

}  // namespace
