// The chat-session store on a real database file: an append to a 2,000-message conversation and to one
// of about 40 MB, forty appends at once to one conversation (each on its own connection), and the
// history list over 50 conversations of 200 messages each (every array parsed to count and preview).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/json.hpp"

#include "commands/chat/chat_store.hpp"
#include "db/migration_runner.hpp"
#include "support/child_process.hpp"

namespace {
using commands::chat::ChatMessage;

// Builds the JSON text of n messages: even i are from "user" and odd i from "assistant", each
// reading "Message <i>: " followed by 180 'x'. At about 40 MB for 160,000 messages, each message's
// JSON comes to roughly 250 bytes.
std::string conversation(int n) {
  core::json list = core::json::array();
  for (int i = 0; i < n; ++i) {
    ChatMessage m{i % 2 ? "assistant" : "user",
                  "Message " + std::to_string(i) + ": " + std::string(180, 'x'), "2026-01-01 10:00:00"};
    list.push_back(m.to_json());
  }
  return list.dump();
}

// A fresh database file per benchmark, with the program's migrations applied. Because dir is
// declared first, it is built before conn and destroyed after it.
struct Db {
  testsupport::TempDir dir;
  std::optional<core::SqliteConnection> conn;
  Db() {
    auto c = core::SqliteConnection::open(dir.path() + "/bench.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    conn.emplace(std::move(c).value());
    (void)db::apply_migrations(*conn, db::quorvantis_migrations());
  }
  // is_pinned is bound as an int64_t, 1 for pinned and 0 for not.
  void insert(const std::string& id, const std::string& messages, int pinned) {
    (void)conn->execute("INSERT INTO chat_sessions (id, name, messages_json, is_pinned) VALUES (?, ?, ?, ?)",
                        {id, "Bench " + id, messages, int64_t{pinned}});
  }
};
}  // namespace

static void BM_AppendTo2000MessageConversation(benchmark::State& state) {
  Db db;
  const std::string base = conversation(2000);
  db.insert("big", base, 0);
  for (auto _ : state) {
    auto r = commands::chat::add_message_to_session(*db.conn, "big", "user", "One more question about the plan");
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    // The untimed reset puts the original 2,000 messages back, so every timed append starts from
    // the same size. Without it, the conversation would grow by one message each iteration.
    state.PauseTiming();
    (void)db.conn->execute("UPDATE chat_sessions SET messages_json = ? WHERE id = 'big'", {base});
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(base.size());
}
BENCHMARK(BM_AppendTo2000MessageConversation)->Unit(benchmark::kMillisecond);

static void BM_AppendTo40MBConversation(benchmark::State& state) {
  Db db;
  const std::string base = conversation(160000);
  db.insert("huge", base, 0);
  for (auto _ : state) {
    auto r = commands::chat::add_message_to_session(*db.conn, "huge", "user", "One more question about the plan");
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    (void)db.conn->execute("UPDATE chat_sessions SET messages_json = ? WHERE id = 'huge'", {base});
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(base.size());
}
// A fixed three iterations keeps the run short, since each one appends to and then rewrites about
// 40 MB.
BENCHMARK(BM_AppendTo40MBConversation)->Unit(benchmark::kMillisecond)->Iterations(3);

// Forty appends started together on a conversation of 4 MB; `failed` counts those that gave up.
static void BM_FortyParallelAppends(benchmark::State& state) {
  // The count of failures is summed over both iterations and reported as the counter "failed". A
  // nonzero value does not stop the run.
  Db db;
  const std::string base = conversation(20000);
  db.insert("shared", base, 0);
  const std::string file = db.dir.path() + "/bench.db";
  int failed = 0;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 40; ++w)
      writers.emplace_back([&] {
        // Each writer opens its own connection to the same file, so the forty appends compete for
        // SQLite's locks rather than sharing one handle.
        auto c = core::SqliteConnection::open(file, SQLITE_OPEN_READWRITE);
        if (!c.ok() || !commands::chat::add_message_to_session(*c, "shared", "assistant", "A reply").ok()) ++failures;
      });
    for (auto& t : writers) t.join();
    failed += failures.load();
    state.PauseTiming();
    (void)db.conn->execute("UPDATE chat_sessions SET messages_json = ? WHERE id = 'shared'", {base});
    state.ResumeTiming();
  }
  state.counters["failed"] = failed;
}
// Real time is used because the work runs on forty other threads, and the main thread's CPU time
// would miss it.
BENCHMARK(BM_FortyParallelAppends)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void BM_ListFiftyConversationsOf200Messages(benchmark::State& state) {
  Db db;
  const std::string messages = conversation(200);
  // 40 of the 50 conversations are pinned and the last 10 are not.
  for (int i = 0; i < 50; ++i) db.insert("s" + std::to_string(i), messages, i < 40 ? 1 : 0);
  for (auto _ : state) {
    auto list = commands::chat::get_chat_sessions(*db.conn);
    if (!list.ok() || list->size() != 50) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListFiftyConversationsOf200Messages)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
