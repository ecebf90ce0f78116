// Caption parsing and clean-up throughput per format on a large generated track (rolling automatic
// captions with tags, entities and clock times), against a plain copy of the same bytes as the ceiling,
// and for WebVTT against Debian's yt-dlp parsing the same file (bench/ytdlp_webvtt.py), when installed.
// Each format's row takes the scraper's own road for that format: the body read by its format, then
// its text made as the transcript's is (only WebVTT may go through the rolling-caption merge).
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "commands/scraper/caption_formats.hpp"
#include "commands/scraper/caption_merge.hpp"
#include "commands/scraper/ytdlp_transcripts.hpp"
#include "bench_table.hpp"
#include "support/child_process.hpp"

using namespace commands;

namespace {
constexpr int kCues = 20000;  // about 2 to 4 MB per format

const char* kWords[] = {"so", "today", "we're", "going", "to", "talk", "about", "the", "best", "way",
                        "of", "making", "caf\u00e9", "au", "lait", "at", "10:30", "&amp;", "more", "stuff"};

std::string words_at(int i, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    if (k) s += ' ';
    s += kWords[(i + k) % 20];
  }
  return s;
}

std::string make_vtt() {
  std::string out = "WEBVTT\nKind: captions\nLanguage: en\n\n";
  for (int i = 0; i < kCues; ++i) {
    double t = i * 1.5;
    out += fmt::format("{:02}:{:02}:{:06.3f} --> {:02}:{:02}:{:06.3f} align:start position:0%\n", int(t) / 3600,
                       int(t) / 60 % 60, t - int(t) / 60 * 60, int(t + 1.5) / 3600, int(t + 1.5) / 60 % 60,
                       t + 1.5 - int(t + 1.5) / 60 * 60);
    out += words_at(i, 6) + "<c.colorE5E5E5><00:00:01.000><c> " + words_at(i + 6, 2) + "</c></c>\n\n";
  }
  return out;
}

std::string make_xml() {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><transcript>";
  for (int i = 0; i < kCues; ++i)
    out += fmt::format("<text start=\"{:.3f}\" dur=\"1.5\">{} &amp;#39;x&amp;#39; &lt;i&gt;{}&lt;/i&gt;</text>",
                       i * 1.5, words_at(i, 6), words_at(i + 6, 2));
  return out + "</transcript>";
}

std::string make_json3() {
  std::string out = "{\"wireMagic\":\"pb3\",\"events\":[";
  for (int i = 0; i < kCues; ++i) {
    if (i) out += ",";
    out += fmt::format("{{\"tStartMs\":{},\"dDurationMs\":1500,\"segs\":[{{\"utf8\":\"{}\"}},{{\"utf8\":\" {}\","
                       "\"tOffsetMs\":300}},{{\"utf8\":\",\"}}]}},{{\"tStartMs\":{},\"aAppend\":1,\"segs\":[{{\"utf8\":"
                       "\"\\n\"}}]}}",
                       i * 1500, words_at(i, 4), words_at(i + 4, 2), i * 1500 + 1400);
  }
  return out + "]}";
}

void read_as_the_scraper_does(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto captions = read_caption_body(body);
    if (!captions.ok()) {
      state.SkipWithError(captions.error().c_str());
      break;
    }
    auto text = caption_track_text(captions->segments, captions->may_roll);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_Json3(benchmark::State& state) {
  static const std::string body = make_json3();
  read_as_the_scraper_does(state, body);
}
void BM_TimedtextXml(benchmark::State& state) {
  static const std::string body = make_xml();
  read_as_the_scraper_does(state, body);
}
void BM_WebVtt(benchmark::State& state) {
  static const std::string body = make_vtt();
  read_as_the_scraper_does(state, body);
}
void BM_VttToText(benchmark::State& state) {
  static const std::string body = make_vtt();
  for (auto _ : state) benchmark::DoNotOptimize(vtt_to_text(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
void BM_PlainCopy(benchmark::State& state) {
  static const std::string body = make_vtt();
  std::string copy(body.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), body.data(), body.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
}  // namespace

// The best of five repetitions counts, as the best of yt-dlp's runs does.
BENCHMARK(BM_Json3)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_TimedtextXml)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WebVtt)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_VttToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Repetitions(5);
namespace {
// MB/s of yt-dlp's own WebVTT parser on the same track, or a negative number when it cannot run.
double ytdlp_webvtt_mb_per_s() {
  if (std::system("/usr/bin/python3 -c 'import yt_dlp.webvtt' 2>/dev/null") != 0) {
    std::puts("yt-dlp's WebVTT parser: skipped, Debian's yt-dlp is not installed");
    return -1;
  }
  testsupport::TempDir dir;
  std::string file = dir.path() + "/track.vtt";
  std::ofstream(file, std::ios::binary) << make_vtt();
  std::string script = std::string(QUORVANTIS_SOURCE_DIR) + "/bench/ytdlp_webvtt.py";
  std::string command = "/usr/bin/python3 '" + script + "' '" + file + "' 3";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  char line[256] = {};
  double mb = -1;
  while (std::fgets(line, sizeof line, out)) {
    std::fputs(line, stdout);
    std::sscanf(line, "ytdlp-webvtt: %lf", &mb);
  }
  pclose(out);
  return mb;
}
}  // namespace

int main(int argc, char** argv) {
  // Both figures and the floors are taken on the core the run starts on (yt-dlp's parser inherits
  // it): moved between cores by the scheduler, the same work measured up to a third slower on a
  // shared machine.
  cpu_set_t one;
  CPU_ZERO(&one);
  if (int cpu = sched_getcpu(); cpu >= 0) {
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  benchtable::CollectingReporter reporter;
  if (!benchtable::run_collecting(argc, argv, reporter)) return 1;
  double copy = reporter.mb_per_s("BM_PlainCopy");
  benchtable::table_line("caption parsing json3", reporter.mb_per_s("BM_Json3"), "plain copy", copy, "MB/s", true);
  benchtable::table_line("caption parsing XML", reporter.mb_per_s("BM_TimedtextXml"), "plain copy", copy, "MB/s", true);
  benchtable::table_line("caption parsing WebVTT", reporter.mb_per_s("BM_WebVtt"), "plain copy", copy, "MB/s", true);
  // Here the floor is the slower one: the figure is to be at least 50 times yt-dlp's.
  double ytdlp = ytdlp_webvtt_mb_per_s();
  double vtt = reporter.mb_per_s("BM_WebVtt");
  if (ytdlp > 0 && vtt > 0)
    std::printf("table: caption parsing WebVTT: %.2f MB/s, floor (yt-dlp's webvtt.parse_fragment) %.2f MB/s, "
                "%.1fx yt-dlp's speed (goal >= 50x)\n", vtt, ytdlp, vtt / ytdlp);
  return 0;
}
