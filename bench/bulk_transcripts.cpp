// A 10-video bulk run against the fakes, the 500 ms pause left out through the wait seam: once with
// yt-dlp answering (two fake yt-dlp processes per video), once through the watch page (yt-dlp fails).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include "core/json.hpp"

#include "commands/scraper/transcript_commands.hpp"
#include "common/fake_server.hpp"
#include "common/youtube_web_routes.hpp"
#include "core/config.hpp"
#include "core/paths.hpp"
#include "support/child_process.hpp"

using namespace commands;
namespace fs = std::filesystem;

namespace {
// build/bench/bench_x -> build/fakes, and the fixtures of the source tree the build folder sits in.
fs::path build_dir() { return core::executable_path().parent_path().parent_path(); }
std::string fixtures_dir() {
  if (const char* f = std::getenv("BENCH_CAPTION_FIXTURES")) return f;
  return (build_dir().parent_path() / "tests" / "fixtures" / "captions").string();
}

void run_bulk(benchmark::State& state, bool ytdlp_answers) {
  testsupport::TempDir dir;
  fakes::FakeServer site;
  fakes::install_youtube_web_routes(site, fixtures_dir());
  site.start();
  core::json rules = core::json::array();
  if (ytdlp_answers) {
    rules.push_back({{"when", {"--write-sub"}},
                     {"subtitle", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nhello there\n\n00:00:02.000 --> "
                                  "00:00:03.000\nthere general kenobi\n"}});
    rules.push_back({{"when", {"title"}}, {"stdout", "A title\n"}});
  }
  std::ofstream(dir.path() + "/scenario.json") << core::json{{"rules", rules}}.dump();
  setenv("QUORVANTIS_YTDLP", (build_dir() / "fakes" / "fake-ytdlp").c_str(), 1);
  setenv("FAKE_YTDLP_SCENARIO", (dir.path() + "/scenario.json").c_str(), 1);
  setenv("QUORVANTIS_YOUTUBE_WEB_URL", site.origin().c_str(), 1);
  // The temporary folder goes with this run: the next run (Google Benchmark calls this again) must make
  // its own beneath the folder the process started with.
  const char* started_tmpdir = getenv("TMPDIR");
  const std::optional<std::string> saved_tmpdir =
      started_tmpdir ? std::optional<std::string>(started_tmpdir) : std::nullopt;
  setenv("TMPDIR", dir.path().c_str(), 1);
  core::reload_service_config();

  std::vector<std::string> ids(10, "json3Track1");
  for (auto _ : state) {
    auto out = get_bulk_transcripts(ids, [](std::chrono::milliseconds) {});
    if (!out.ok() || out->successful.size() != ids.size()) state.SkipWithError("a video failed");
  }
  site.stop();
  if (saved_tmpdir) setenv("TMPDIR", saved_tmpdir->c_str(), 1);
  else unsetenv("TMPDIR");
}

void BM_Bulk10ViaYtdlp(benchmark::State& state) { run_bulk(state, true); }
void BM_Bulk10ViaWatchPage(benchmark::State& state) { run_bulk(state, false); }
}  // namespace

BENCHMARK(BM_Bulk10ViaYtdlp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bulk10ViaWatchPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
