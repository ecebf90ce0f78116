// Playback through the registered commands on the silent output (real MP3 files made by lame), and an
// output that cannot be opened. The silent output plays at real-time pace, so a play lasts as long as
// its file; tests wait for what the output reports, never for a length of time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <thread>

#include "core/audio_output.hpp"
#include "cpp/commands/exports/exports_env.hpp"
#include "support/mp3_fixture.hpp"

using core::json;
using testsupport::call_command;
using testsupport::error_of;
namespace fs = std::filesystem;

namespace {

constexpr auto kWait = std::chrono::seconds(60);

class AudioPlayback : public testsupport::ExportsEnv {
 protected:
  void SetUp() override {
    ExportsEnv::SetUp();
    core::set_audio_output_for_tests(core::make_null_audio_output());
  }
  void TearDown() override {
    core::set_audio_output_for_tests(nullptr);
    ExportsEnv::TearDown();
  }

  // An MP3 line file of the given length in the temp folder; its path.
  std::string line_file(const std::string& name, double seconds) {
    fs::create_directories(temp_folder());
    std::string path = (temp_folder() / name).string();
    EXPECT_TRUE(testsupport::make_mp3(path, {seconds}));
    return path;
  }

  static std::future<core::Result<json>> start_play(const std::string& path) {
    return std::async(std::launch::async, [path] { return call_command("play_audio_file", {{"filePath", path}}); });
  }
  // Waits until `n` streams of this process have received samples.
  static bool wait_streams(uint64_t n) {
    return core::wait_for_null_output([n](const auto& a) { return a.streams_with_samples >= n; }, kWait);
  }
  static json stop() { return *call_command("stop_audio", json::object()); }
  static bool answered(std::future<core::Result<json>>& f) {
    return f.wait_for(kWait) == std::future_status::ready;
  }
};

struct FailingOutput : core::AudioOutput {
  core::Result<std::unique_ptr<core::AudioStream>> open_default() override {
    return core::err("no sound device in this test");
  }
};

TEST_F(AudioPlayback, RefusedPathsLeaveTheSlotAlone) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of(call_command("play_audio_file", {{"filePath", ""}})), "Audio file path cannot be empty");
  put_file(dir_.path() + "/elsewhere.mp3", "x");
  EXPECT_EQ(error_of(call_command("play_audio_file", {{"filePath", dir_.path() + "/elsewhere.mp3"}})),
            "Audio file path is outside the allowed directories");
  // The path of a real line file with a NUL and more after it: never played as the line file.
  const std::string line = (temp_folder() / "id3.mp3").string();
  put_file(line, "x");
  EXPECT_EQ(error_of(call_command("play_audio_file", {{"filePath", line + std::string("\0.txt", 5)}})),
            "Failed to resolve audio file path: No such file or directory");
  EXPECT_EQ(stop(), json(nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("[Audio] ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("[Audio] stop_audio called\n[Audio] No audio currently playing\n"), std::string::npos) << log;
}

TEST_F(AudioPlayback, DataThatIsNotMp3) {
  // Empty and plain-text files fail to decode; the slot then holds that silent sink, which a stop clears.
  put_file(temp_folder() / "empty.mp3", "");
  put_file(temp_folder() / "text.mp3", std::string(5000, 'a') + " plain text, no audio\n");
  for (const char* name : {"empty.mp3", "text.mp3"}) {
    auto r = call_command("play_audio_file", {{"filePath", (temp_folder() / name).string()}});
    EXPECT_EQ(error_of(r).rfind("Failed to decode audio file: ", 0), 0u) << error_of(r);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(stop(), json(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Audio] stop_audio called\n[Audio] Stopping current playback...\n[Audio] Playback stopped\n");
}

TEST_F(AudioPlayback, PlaysToTheLastSampleWhateverTheFileIsCalled) {
  // MP3 data with an ID3v2 tag, stereo 44.1 kHz, in a file named .txt: the format comes from the data.
  fs::create_directories(root() / "audio");
  const std::string path = (root() / "audio" / "voice.txt").string();
  ASSERT_TRUE(testsupport::make_mp3(path, {0.5, 44100, 2, true}));
  const auto before = core::null_output_activity().frames_consumed;
  testing::internal::CaptureStderr();
  auto r = call_command("play_audio_file", {{"filePath", path}});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json(nullptr));
  // Every decoded frame reached the output before the answer (lame pads by less than two MP3 frames).
  const auto frames = core::null_output_activity().frames_consumed - before;
  EXPECT_GE(frames, 22050u);
  EXPECT_LE(frames, 22050u + 3 * 1152u);
  EXPECT_EQ(log, "[Audio] play_audio_file called with path: " + path + "\n[Audio] File exists, size: " +
                     std::to_string(fs::file_size(path)) +
                     " bytes\n[Audio] Starting playback in blocking task...\n"
                     "[Audio] Audio decoded, appending to sink and playing...\n[Audio] Playback complete\n");
}

TEST_F(AudioPlayback, StopDuringPlay) {
  const std::string path = line_file("s1_0.mp3", 30);
  const auto streams = core::null_output_activity().streams_with_samples;
  auto play = start_play(path);
  ASSERT_TRUE(wait_streams(streams + 1));
  testing::internal::CaptureStderr();
  EXPECT_EQ(stop(), json(nullptr));
  ASSERT_TRUE(answered(play));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(*play.get(), json(nullptr));
  EXPECT_NE(log.find("[Audio] stop_audio called\n[Audio] Stopping current playback...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Audio] Playback stopped\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Audio] Playback complete\n"), std::string::npos) << log;
  // Nothing plays any more.
  testing::internal::CaptureStderr();
  stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Audio] stop_audio called\n[Audio] No audio currently playing\n");
}

TEST_F(AudioPlayback, OverlappingPlaysWhereTheFirstEndsFirst) {
  const std::string short_file = line_file("s1_0.mp3", 0.3);
  const std::string long_file = line_file("s1_1.mp3", 30);
  const auto streams = core::null_output_activity().streams_with_samples;
  auto first = start_play(short_file);
  ASSERT_TRUE(wait_streams(streams + 1));
  auto second = start_play(long_file);
  ASSERT_TRUE(wait_streams(streams + 2));
  // The first ends on its own; the second still plays and is the one a stop reaches.
  ASSERT_TRUE(answered(first));
  EXPECT_EQ(*first.get(), json(nullptr));
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  testing::internal::CaptureStderr();
  stop();
  ASSERT_TRUE(answered(second));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[Audio] Stopping current playback..."), std::string::npos);
  EXPECT_EQ(*second.get(), json(nullptr));
}

TEST_F(AudioPlayback, NoOutputDevice) {
  const std::string path = line_file("s1_0.mp3", 0.2);
  core::set_audio_output_for_tests(std::make_shared<FailingOutput>());
  EXPECT_EQ(error_of(call_command("play_audio_file", {{"filePath", path}})),
            "Failed to get audio output stream: no sound device in this test");
  testing::internal::CaptureStderr();
  stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Audio] stop_audio called\n[Audio] No audio currently playing\n");
}

TEST(Mp3Decoding, FormatFromTheData) {
  testsupport::TempDir dir;
  struct Case {
    testsupport::Mp3Spec spec;
    long rate;
    int channels;
  } cases[] = {{{0.2, 22050, 1, false}, 22050, 1}, {{0.2, 44100, 2, true}, 44100, 2}, {{0.2, 48000, 2, false}, 48000, 2}};
  for (const auto& c : cases) {
    const std::string path = dir.path() + "/x.bin";
    ASSERT_TRUE(testsupport::make_mp3(path, c.spec));
    auto dec = core::Mp3Decoder::open(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(dec.ok()) << dec.error();
    EXPECT_EQ((*dec)->format().rate, c.rate);
    EXPECT_EQ((*dec)->format().channels, c.channels);
    std::vector<unsigned char> buf(8192);
    size_t total = 0;
    for (;;) {
      auto n = (*dec)->read(buf.data(), buf.size());
      ASSERT_TRUE(n.ok());
      if (*n == 0) break;
      total += *n;
    }
    EXPECT_GE(total / (*dec)->format().frame_bytes(), static_cast<size_t>(0.2 * c.rate));
  }
}

}  // namespace
