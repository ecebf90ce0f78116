// A stop of the real program in serve mode: it ends the yt-dlp runs it started, a later start clears
// the run folders of programs that are gone, and statements queued behind another program's write lock
// are refused instead of each waiting out the lock, while a start during the stop serves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "cpp/commands/fake_ytdlp_env.hpp"
#include "support/child_process.hpp"
#include "support/process_state.hpp"
#include "support/served_app.hpp"
#include "support/stalled_service.hpp"

using core::json;
using testsupport::ChildProcess;
using testsupport::ServedApp;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

template <class F>
bool eventually(F done, std::chrono::milliseconds within = 20s) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> names_in(const fs::path& dir, const std::string& containing) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(containing) != std::string::npos) out.push_back(e.path().filename());
  return out;
}
}  // namespace

TEST(Stop, EndsTheYtdlpRunItStartedAndALaterStartClearsFoldersOfProgramsThatAreGone) {
  TempDir dir;
  testsupport::FakeYtdlpEnv ytdlp(json::array({json{{"hang", true}}}));
  auto env = testsupport::isolated_app_env(dir.path());
  const fs::path tmp = dir.path() + "/tmp";
  fs::create_directories(tmp);
  env["TMPDIR"] = tmp;
  env["QUORVANTIS_YTDLP"] = testsupport::fake_ytdlp_path();
  env["FAKE_YTDLP_SCENARIO"] = ytdlp.scenario_path();
  env["FAKE_YTDLP_RECORD"] = ytdlp.record_path();
  env["QUORVANTIS_YOUTUBE_WEB_URL"] = "http://127.0.0.1:9";  // the fallback after yt-dlp fails at once

  // A folder of a program that ended without removing it, and one of a program still running (this
  // test stands for a second instance).
  const std::string gone = "quorvantis_subs_aaaaaaaaaaa_pid" + std::to_string(testsupport::ended_process_id()) + "_Ab12Cd";
  const std::string live = "quorvantis_subs_bbbbbbbbbbb_pid" + std::to_string(::getpid()) + "_Ef34Gh";
  for (const auto& name : {gone, live}) {
    fs::create_directories(tmp / name);
    std::ofstream(tmp / name / "x.en.vtt.part") << "partial";
  }

  pid_t child = -1;
  std::string run_folder;
  {
    ServedApp app(QUORVANTIS_BIN, env);
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_FALSE(fs::exists(tmp / gone)) << "the folder of a program that is gone stays";
    EXPECT_TRUE(fs::exists(tmp / live)) << "the folder of a running program was removed";

    std::thread call([&] { app.call("get_transcript", {{"videoId", "dQw4w9WgXcQ"}}); });
    const std::string owner = "_pid" + std::to_string(app.process().pid()) + "_";
    ASSERT_TRUE(eventually([&] { return !ytdlp.runs().empty() && !names_in(tmp, owner).empty(); }))
        << app.process().stderr_text();
    child = ytdlp.runs().front()["pid"].get<pid_t>();
    run_folder = names_in(tmp, owner).front();
    EXPECT_TRUE(run_folder.rfind("quorvantis_subs_dQw4w9WgXcQ_", 0) == 0) << run_folder;

    EXPECT_EQ(app.process().stop(SIGTERM), 0) << app.process().stderr_text();
    call.join();
    EXPECT_TRUE(eventually([&] { return !testsupport::process_running(child); })) << "the yt-dlp run outlived the program";
  }

  ServedApp next(QUORVANTIS_BIN, env);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_FALSE(fs::exists(tmp / run_folder)) << run_folder;
  EXPECT_TRUE(fs::exists(tmp / live));
  EXPECT_EQ(next.process().stop(SIGTERM), 0) << next.process().stderr_text();
}

// Eight writes wait on the one SQL connection behind another program's write lock when the stop
// comes: the one that waits is cut and the queued ones are refused, instead of each waiting out the
// lock in turn. A call held by an outside service keeps the program in its stop for a few seconds;
// meanwhile the single-instance claim is already free, and a new start serves.
TEST(Stop, RefusesQueuedStatementsAndLetsANewStartServeDuringTheStop) {
  TempDir dir;
  testsupport::StalledService youtube;
  auto env = testsupport::env_with_stalled_youtube(dir, youtube);
  const fs::path instance_socket = fs::path(env["XDG_RUNTIME_DIR"]) / core::kAppIdentifier / "instance.sock";
  const fs::path database = fs::path(env["XDG_DATA_HOME"]) / core::kAppIdentifier / core::kDatabaseFileName;

  ServedApp first(QUORVANTIS_BIN, env);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(fs::exists(instance_socket));
  ASSERT_EQ(first.call("plugin:sql|load", {{"db", "sqlite:quorvantis.db"}}).status, 200);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::thread held([&] { first.call("get_transcript", {{"videoId", "dQw4w9WgXcQ"}}); });
  ASSERT_TRUE(eventually([&] { return youtube.held() >= 1; }));
  constexpr int kWrites = 8;
  std::vector<ServedApp::Answer> answers(kWrites);
  std::vector<std::thread> writes;
  for (int i = 0; i < kWrites; ++i) {
    writes.emplace_back([&, i] {
      answers[i] = first.call("plugin:sql|execute", {{"db", "sqlite:quorvantis.db"},
                                                     {"query", "CREATE TABLE stop_probe_" + std::to_string(i) + " (x)"},
                                                     {"values", json::array()}});
    });
  }
  std::this_thread::sleep_for(300ms);  // lets the writes reach the connection's queue; not a timing check

  ::kill(first.process().pid(), SIGTERM);
  for (auto& t : writes) t.join();
  int refused = 0;
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 400) << a.body;
    if (a.body == json("interrupted")) ++refused;
  }
  EXPECT_GE(refused, 1) << "no queued statement was refused";

  ASSERT_TRUE(eventually([&] { return !fs::exists(instance_socket); })) << "the claim is held through the stop";
  EXPECT_FALSE(first.process().wait(0ms)) << "the program ended before the claim could be seen free";
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ServedApp second(QUORVANTIS_BIN, env);
  EXPECT_TRUE(second.ok()) << "a start during the stop did not serve: " << second.error();
  EXPECT_EQ(first.process().stop(SIGTERM), 0) << first.process().stderr_text();
  youtube.release();
  held.join();
  if (second.ok()) EXPECT_EQ(second.process().stop(SIGTERM), 0) << second.process().stderr_text();
}
