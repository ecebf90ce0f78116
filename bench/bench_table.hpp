#pragma once
// The lines of the speed table: a program's figures printed beside a floor measured in the same run
// and the ratio of the two, since the machines these run on are shared and noisy. A program runs its
// benchmarks through run_collecting() and then prints its lines with table_line().
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace benchtable {

// Prints every run as the console reporter does and keeps each one by its plain name ("BM_X").
// Colours only on a terminal: a colour reset left at the start of the first "table: " line hid it
// from run-all's gathering of those lines.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find('/'));
      // Of repetitions, the fastest is kept: the run least disturbed by the rest of the machine.
      auto [it, added] = results_.try_emplace(name, r);
      if (!added && r.GetAdjustedRealTime() < it->second.GetAdjustedRealTime())
        it->second = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const Run* find(const std::string& name) const {
    auto it = results_.find(name);
    return it == results_.end() ? nullptr : &it->second;
  }
  // Milliseconds per iteration (real time), or a negative number when the benchmark did not run.
  double ms(const std::string& name) const {
    const Run* r = find(name);
    if (!r) return -1;
    return r->GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
           benchmark::GetTimeUnitMultiplier(r->time_unit);
  }
  // MB/s (10^6 bytes) of a benchmark that set its bytes processed; negative when it did not run.
  double mb_per_s(const std::string& name) const {
    const Run* r = find(name);
    if (!r) return -1;
    auto it = r->counters.find("bytes_per_second");
    return it == r->counters.end() ? -1 : it->second.value / 1e6;
  }

 private:
  std::map<std::string, Run> results_;
};

// Runs the program's benchmarks (flags as Google Benchmark takes them) into the reporter.
inline bool run_collecting(int argc, char** argv, CollectingReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// "table: <what>: <figure> <unit>, floor (<floor what>) <floor> <unit>, ratio <r>"; the ratio is
// figure / floor for times and floor / figure for rates, so that above 1 always means slower.
inline void table_line(const std::string& what, double figure, const std::string& floor_what, double floor,
                       const char* unit, bool rate) {
  if (figure <= 0 || floor <= 0) {
    std::printf("table: %s: not measured (figure %.3f, floor %.3f)\n", what.c_str(), figure, floor);
    return;
  }
  std::printf("table: %s: %.2f %s, floor (%s) %.2f %s, ratio %.2fx\n", what.c_str(), figure, unit,
              floor_what.c_str(), floor, unit, rate ? floor / figure : figure / floor);
  std::fflush(stdout);
}

}  // namespace benchtable
