// Voice production's own work: a play to its first samples at the (silent) output, decoding a 60 s MP3
// against its length, joining 100 line files of 50 KB into one export, and the native side of the
// VoiceLab mix's encode_mp3 for 60 s of stereo (reading the call's JSON, decoding the base64, encoding
// in one LAME stream and in pieces side by side, answering), and the same mix fed in pieces as the page
// sends them, with what stays resident once the encodings have ended.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include <cmath>
#include <cstring>

#include "commands/exports/audio_playback.hpp"
#include "commands/exports/export_files.hpp"
#include "commands/mp3/mp3_encoder.hpp"
#include "core/audio_output.hpp"
#include "core/base64.hpp"
#include "shell/invoke.hpp"
#include "support/child_process.hpp"
#include "support/mp3_fixture.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// play_audio_file called -> first samples handed to the output, over many plays (each then stopped).
void BM_PlayToFirstSamples(benchmark::State& state) {
  testsupport::TempDir dir;
  setenv("QUORVANTIS_EXPORTS_DIR", dir.path().c_str(), 1);
  core::set_audio_output_for_tests(core::make_null_audio_output());
  fs::create_directories(dir.path() + "/audio/temp");
  const std::string path = dir.path() + "/audio/temp/s1_0.mp3";
  if (!testsupport::make_mp3(path, {10, 44100, 2, true})) return state.SkipWithError("lame or sox failed");
  std::vector<double> micros;
  for (auto _ : state) {
    const auto streams = core::null_output_activity().streams_with_samples;
    const auto start = Clock::now();
    auto play = std::async(std::launch::async, [&] { return commands::play_audio_file(path); });
    core::wait_for_null_output([&](const auto& a) { return a.streams_with_samples > streams; },
                               std::chrono::seconds(30));
    const auto first = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    micros.push_back(std::chrono::duration<double, std::micro>(first - start).count());
    commands::stop_audio();
    if (!play.get().ok()) state.SkipWithError("the play failed");
  }
  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) { return micros[std::min(micros.size() - 1, static_cast<size_t>(p * micros.size()))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  core::set_audio_output_for_tests(nullptr);
}

// Decoding alone (no output): CPU time of a whole 60 s stereo 44.1 kHz file against its 60 s.
void BM_Decode60sMp3(benchmark::State& state) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/long.mp3";
  if (!testsupport::make_mp3(path, {60, 44100, 2, false})) return state.SkipWithError("lame or sox failed");
  std::vector<unsigned char> pcm(16384);
  for (auto _ : state) {
    auto dec = core::Mp3Decoder::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!dec.ok()) return state.SkipWithError(dec.error().c_str());
    for (;;) {
      auto n = (*dec)->read(pcm.data(), pcm.size());
      if (!n.ok() || *n == 0) break;
    }
  }
  // cpu_share: CPU seconds per second of audio (a fraction of one core while it plays).
  state.counters["cpu_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// export_full_audio of 100 line files of 50 KB each (5 MB joined).
void BM_ExportFullAudio100x50KB(benchmark::State& state) {
  testsupport::TempDir dir;
  setenv("QUORVANTIS_EXPORTS_DIR", dir.path().c_str(), 1);
  fs::create_directories(dir.path() + "/audio/temp");
  const std::string line(50 * 1024, 'x');
  for (int i = 0; i < 100; ++i) std::ofstream(dir.path() + "/audio/temp/s1_" + std::to_string(i) + ".mp3") << line;
  for (auto _ : state) {
    auto r = commands::export_full_audio("s1", 100);
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    fs::remove(r->file_path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 100 * static_cast<int64_t>(line.size()));
}

// 60 s of a voice-like tone over quiet music, interleaved 16-bit stereo at 44.1 kHz.
const std::vector<int16_t>& mix_60s() {
  static const std::vector<int16_t> pcm = [] {
    std::vector<int16_t> out(2 * 60 * 44100);
    for (size_t i = 0; i < out.size() / 2; ++i) {
      const double t = static_cast<double>(i) / 44100;
      const double v = 0.3 * std::sin(2 * M_PI * 200 * t) * (0.6 + 0.4 * std::sin(3 * t)) + 0.03 * std::sin(2 * M_PI * 440 * t);
      out[2 * i] = static_cast<int16_t>(v * 32767);
      out[2 * i + 1] = static_cast<int16_t>(v * 0.9 * 32767);
    }
    return out;
  }();
  return pcm;
}
std::string mix_60s_base64() {
  const auto& pcm = mix_60s();
  return core::base64_encode(std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
}

// The encoder alone on 60 s: its pieces on one thread (arg 1) or on every hardware thread (arg 0).
void BM_EncodeMp3Pcm60s(benchmark::State& state) {
  for (auto _ : state) {
    auto r = commands::encode_stereo_mp3(mix_60s(), static_cast<unsigned>(state.range(0)));
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
  }
}

// One LAME stream of the whole 60 s, for comparison.
void BM_EncodeMp3OnePass60s(benchmark::State& state) {
  for (auto _ : state) {
    auto r = commands::encode_stereo_mp3_one_pass(mix_60s());
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
  }
}

// Resident memory of the process, in MB.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 60 s fed as the page sends it (pieces of 192 MP3 frames, the last with the finish); the counter is
// what stays resident once every encoding has ended.
void BM_EncodeMp3Session60s(benchmark::State& state) {
  const auto& pcm = mix_60s();
  const size_t frames = pcm.size() / 2, piece = 192 * commands::kMp3FrameSamples;
  const auto* raw = reinterpret_cast<const uint8_t*>(pcm.data());
  for (auto _ : state) {
    auto id = commands::mp3_session_start();
    if (!id.ok()) return state.SkipWithError(id.error().c_str());
    for (size_t at = 0; at < frames; at += piece) {
      const size_t n = std::min(piece, frames - at);
      if (auto r = commands::mp3_session_append(*id, at, std::span(raw + 4 * at, 4 * n)); !r.ok())
        return state.SkipWithError(r.error().c_str());
    }
    auto r = commands::mp3_session_finish(*id);
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
  }
  state.counters["idle_rss_MB"] = resident_mb();
}

// What the transport does with encode_mp3's call before the command runs: reading its JSON text.
void BM_EncodeMp3ReadCall60s(benchmark::State& state) {
  const std::string text = "{\"pcm\":\"" + mix_60s_base64() + "\"}";
  for (auto _ : state) {
    auto r = shell::read_call_json(text);
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The command's own work on 60 s: base64 in, MP3 (pieces side by side), base64 out.
void BM_EncodeMp3Command60s(benchmark::State& state) {
  const std::string text = mix_60s_base64();
  for (auto _ : state) {
    auto r = commands::encode_mp3_base64(text);
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
  }
}

}  // namespace

BENCHMARK(BM_EncodeMp3Pcm60s)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeMp3OnePass60s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeMp3Session60s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeMp3ReadCall60s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeMp3Command60s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayToFirstSamples)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Decode60sMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFullAudio100x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
