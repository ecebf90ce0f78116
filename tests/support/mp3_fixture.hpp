#pragma once
// Real MP3 files for tests and benchmarks, made on the spot with sox (a sine tone as WAV) and lame
// (the encoder), as a user's files would be.
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace testsupport {

struct Mp3Spec {
  double seconds = 0.3;
  int rate = 22050;
  int channels = 1;
  bool id3v2 = false;  // a leading ID3v2 tag with a title
};

// Writes `path` (and a WAV beside it, removed afterwards); false when a tool failed.
inline bool make_mp3(const std::string& path, const Mp3Spec& spec = {}) {
  const std::string wav = path + ".wav";
  auto run = [](std::vector<std::string> argv) {
    ChildProcess p(std::move(argv));
    auto code = p.wait(std::chrono::seconds(120));
    return code && *code == 0;
  };
  bool ok = run({"/usr/bin/sox", "-n", "-r", std::to_string(spec.rate), "-c", std::to_string(spec.channels), "-b",
                 "16", wav, "synth", std::to_string(spec.seconds), "sine", "440"});
  // 128 kbit/s keeps the input rate (lame lowers the rate of low bit rates).
  std::vector<std::string> lame = {"/usr/bin/lame", "--quiet", "-b", "128"};
  if (spec.id3v2) lame.insert(lame.end(), {"--id3v2-only", "--tt", "Line one"});
  lame.insert(lame.end(), {wav, path});
  ok = ok && run(lame);
  std::remove(wav.c_str());
  return ok;
}

}  // namespace testsupport
