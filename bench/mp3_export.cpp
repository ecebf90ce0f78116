// A 10-minute VoiceLab export through the MP3 encoding in pieces (encode_mp3_start, _append, _finish),
// fed as the page feeds it: pieces of 192 MP3 frames sent one after another without waiting for the
// encoder, the last with the finish. Once alone and once as four sessions at once. Reports the most
// threads the program had while encoding (against the machine's cores, which the encoder must not
// exceed) and its resident memory once the encodings have ended and it sat idle (against its size
// before the first encode, which it must come back to within 40 MB).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/mp3/mp3_encoder.hpp"

namespace {
using Clock = std::chrono::steady_clock;

constexpr size_t kSampleFrames = size_t{10} * 60 * commands::kMp3SampleRate;
constexpr size_t kPageSendsFrames = 192 * commands::kMp3FrameSamples;

// 10 minutes of a voice-like tone over quiet music, interleaved 16-bit stereo at 44.1 kHz.
std::vector<int16_t> make_mix() {
  std::vector<int16_t> out(2 * kSampleFrames);
  for (size_t i = 0; i < kSampleFrames; ++i) {
    const double t = static_cast<double>(i) / commands::kMp3SampleRate;
    const double v = 0.3 * std::sin(2 * M_PI * 200 * t) * (0.6 + 0.4 * std::sin(3 * t)) + 0.03 * std::sin(2 * M_PI * 440 * t);
    out[2 * i] = static_cast<int16_t>(v * 32767);
    out[2 * i + 1] = static_cast<int16_t>(v * 0.9 * 32767);
  }
  return out;
}

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The most threads the program has while it runs, looked at every half millisecond (itself not counted).
class ThreadWatch {
 public:
  ThreadWatch() : watcher_([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), thread_count() - 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }) {}
  int stop() {
    stop_ = true;
    watcher_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> peak_{0};
  std::thread watcher_;
};

// One export as the page sends it; the file's size, or -1 when a call was refused.
long export_in_pieces(const std::vector<int16_t>& mix) {
  const auto* raw = reinterpret_cast<const uint8_t*>(mix.data());
  auto id = commands::mp3_session_start();
  if (!id.ok()) return -1;
  size_t at = 0;
  for (; kSampleFrames - at > kPageSendsFrames; at += kPageSendsFrames)
    if (!commands::mp3_session_append(*id, at, std::span(raw + 4 * at, 4 * kPageSendsFrames)).ok()) return -1;
  if (!commands::mp3_session_append(*id, at, std::span(raw + 4 * at, 4 * (kSampleFrames - at))).ok()) return -1;
  auto file = commands::mp3_session_finish(*id);
  return file.ok() ? static_cast<long>(file->size()) : -1;
}

struct Figures {
  int peak_threads = 0;
  double seconds = 0, rss_after = 0, rss_idle = 0;
  bool ok = true;
};

Figures run_exports(const std::vector<int16_t>& mix, int sessions) {
  Figures f;
  ThreadWatch watch;
  const auto start = Clock::now();
  std::vector<std::thread> pages;
  std::atomic<bool> ok{true};
  for (int i = 0; i < sessions; ++i)
    pages.emplace_back([&] {
      if (export_in_pieces(mix) <= 0) ok = false;
    });
  for (auto& page : pages) page.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.peak_threads = watch.stop();
  f.rss_after = resident_mb();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  f.rss_idle = resident_mb();
  f.ok = ok;
  return f;
}
}  // namespace

int main() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto mix = make_mix();
  // The program's size before any encode, the mix it is about to send already in hand.
  const double rss_before = resident_mb();
  const int threads_before = thread_count();
  std::printf("before the encodes: %d threads, %.1f MB resident; %u cores\n", threads_before, rss_before, cores);
  int status = 0;
  for (int sessions : {1, 4, 1}) {
    const Figures f = run_exports(mix, sessions);
    if (!f.ok) {
      std::printf("%d session(s): an MP3 call was refused\n", sessions);
      status = 1;
      continue;
    }
    const int added = f.peak_threads - threads_before - (sessions > 1 ? sessions : 0);
    std::printf("%d 10-minute export(s) at once: %.2f s, threads at peak %d (%d added by the encoding: its "
                "workers and the sessions' idle watch), %.1f MB resident after, %.1f MB after 2 s idle (%+.1f MB on the size before)\n",
                sessions, f.seconds, f.peak_threads, added, f.rss_after, f.rss_idle, f.rss_idle - rss_before);
    std::printf("table: MP3 export x%d threads at peak: %d threads, floor (cores) %u threads, ratio %.2fx\n", sessions,
                added, cores, static_cast<double>(added) / cores);
    std::printf("table: MP3 export x%d resident after idle: %.1f MB, floor (size before the encodes) %.1f MB, "
                "ratio %.2fx (goal: within 40 MB)\n",
                sessions, f.rss_idle, rss_before, f.rss_idle / rss_before);
    std::fflush(stdout);
  }
  return status;
}
