// Parsing a 50 MB reach report (the CSV of channel_reach_combined_a1) into reach rows: rows per
// second, and the peak heap the parse adds on top of the downloaded text.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "commands/youtube_reporting/reach_csv.hpp"
#include "peak_heap.hpp"

namespace {
// date, channel, video, live/on-demand, subscribed, country, impressions, engaged views, ... about 90 bytes a row.
std::string make_report(size_t target_bytes, size_t& rows) {
  std::string out =
      "date,channel_id,video_id,live_or_on_demand,subscribed_status,country_code,shorts_feed_impressions,"
      "engaged_views,views\n";
  out.reserve(target_bytes + 256);
  rows = 0;
  const char* countries[] = {"US", "GB", "DE", "IN", "BR", "JP"};
  while (out.size() < target_bytes) {
    out += fmt::format("2024{:02}{:02},UCownMain000000000000001,v{:010},on_demand,{},{},{},{},{}\n", rows % 12 + 1,
                       rows % 28 + 1, rows % 500000, rows % 2 ? "subscribed" : "not_subscribed", countries[rows % 6],
                       rows % 9973, rows % 977, rows % 1200);
    ++rows;
  }
  return out;
}

void BM_ParseReachReport50MB(benchmark::State& state) {
  size_t rows = 0;
  const std::string report = make_report(50u << 20, rows);
  size_t kept = 0, peak_extra = 0;
  for (auto _ : state) {
    peakheap::Scope heap;
    auto csv = commands::youtube_reporting::parse_reach_csv(report, "UCownMain000000000000001");
    kept = csv.records.size();
    peak_extra = heap.peak_added();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["kept_rows"] = static_cast<double>(kept);
  state.counters["input_MB"] = static_cast<double>(report.size()) / (1 << 20);
  state.counters["peak_heap_added_MB"] = static_cast<double>(peak_extra) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_ParseReachReport50MB)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
