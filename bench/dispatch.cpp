// Dispatch overhead in-process through shell::invoke: an immediate command answered on the calling
// thread, and an asynchronous one (its own task on the worker pool, answered from there).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "commands/registry.hpp"
#include "core/task_pool.hpp"
#include "shell/invoke.hpp"

namespace {
const shell::Caller kCaller{"main", true};

// An asynchronous command whose first argument is required: called with {} it fails in argument
// decoding on its task, before its body, so the figure is the dispatch alone.
const commands::CommandRow* async_probe() {
  static const std::set<std::string> without_required = {
      "stop_audio", "get_exports_path", "youtube_oauth_start", "youtube_oauth_qr_start",
      "youtube_reporting_setup_all_channels", "youtube_reporting_download_all_reports", "get_chat_sessions",
      "clear_unpinned_sessions"};
  for (const auto& row : commands::command_table())
    if (row.mode == commands::CommandMode::Async && !without_required.count(row.name)) return &row;
  return nullptr;
}
}  // namespace

static void BM_ImmediateCommand(benchmark::State& state) {
  for (auto _ : state) {
    bool answered = false;
    shell::invoke("get_quota_usage", core::json::object(), kCaller, [&](core::Result<core::json> r) {
      answered = r.ok();
    });
    benchmark::DoNotOptimize(answered);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImmediateCommand)->Threads(1)->Threads(8)->UseRealTime();

static void BM_AsyncCommand(benchmark::State& state) {
  const commands::CommandRow* row = async_probe();
  if (!row) {
    state.SkipWithError("no asynchronous command is registered in this build");
    for (auto _ : state) {
    }
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  for (auto _ : state) {
    bool answered = false;
    shell::invoke(row->name, core::json::object(), kCaller, [&](core::Result<core::json>) {
      std::lock_guard lock(mu);
      answered = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answered; });
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(row->name);
}
BENCHMARK(BM_AsyncCommand)->Threads(1)->Threads(8)->UseRealTime();

// The asynchronous branch of dispatch_command on its own, with a body that does nothing: one task on
// the shared pool, the body run at the task's edge, the answer handed back to the waiting caller.
// Serves as the figure while no asynchronous command is registered.
static void BM_AsyncTaskRoundTrip(benchmark::State& state) {
  static const commands::CommandRow row{"noop", commands::CommandMode::Async,
                                        [](const commands::CommandCall&) -> core::Result<core::json> { return core::json(nullptr); }};
  std::mutex mu;
  std::condition_variable cv;
  for (auto _ : state) {
    bool answered = false;
    core::spawn_task([&] {
      auto r = commands::run_command_body(row, commands::CommandCall{"noop", core::json::object()});
      benchmark::DoNotOptimize(r);
      std::lock_guard lock(mu);
      answered = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answered; });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsyncTaskRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
