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
#include <httplib.h>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/url.hpp"
#include "cpp/commands/fake_ytdlp_env.hpp"
#include "cpp/commands/google_fake_env.hpp"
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

// The value of `key` in an address's query, percent-decoded.
std::string query_value(const std::string& url, const std::string& key) {
  std::smatch m;
  return std::regex_search(url, m, std::regex("[?&]" + key + "=([^&]*)")) ? core::percent_decode(m[1].str()) : "";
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
  // One waits for the lock, the others are queued behind it: the program says so as each arrives.
  ASSERT_TRUE(eventually([&] {
    return first.process().stderr_text().find("; " + std::to_string(kWrites - 1) + " more queued behind it") != std::string::npos;
  }, 60s)) << first.process().stderr_text();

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

// Sign-ins closed by a new start, a cancel and an exchange while callbacks keep arriving, then a stop
// with one still open: the program ends only once every listener's requests have ended, those closed
// earlier and still finishing included. (One left inside the HTTP library while exit() destroys the
// library's static objects reads freed memory: AddressSanitizer reports it and fails the exit.)
TEST(Stop, EndsAfterTheSignInListenersWhileCallbacksArrive) {
  TempDir dir;
  testsupport::GoogleFakeEnv google;
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_GOOGLE_OAUTH_URL"] = google.origin();
  env["QUORVANTIS_GOOGLE_API_URL"] = google.origin();
  ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();

  std::mutex mu;
  std::string listener;  // the newest listener's callback address, without its query
  std::string state;     // and the state it awaits
  auto start = [&] {
    auto started = app.call("youtube_oauth_qr_start", {{"clientId", google.client_id()}});
    EXPECT_EQ(started.status, 200) << started.body;
    const std::string url = started.body.is_object() ? started.body.value("auth_url", "") : "";
    std::lock_guard lock(mu);
    listener = query_value(url, "redirect_uri");
    state = query_value(url, "state");
    return url;
  };
  start();
  // Callbacks with the awaited state (answered by the listener's first pool) and without (the other).
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      while (!done) {
        std::string address, query;
        {
          std::lock_guard lock(mu);
          address = listener;
          query = i % 2 ? "/?state=" + state + "&code=C" : "/?state=x&code=C";
        }
        httplib::Client c(address);
        c.set_connection_timeout(1);
        c.set_read_timeout(2);
        c.Get(query);
      }
    });
  }
  for (int round = 0; round < 10; ++round) {
    start();
    start();  // closes the one before
    EXPECT_EQ(app.call("youtube_oauth_qr_cancel", json::object()).status, 200);
    // The consent's redirect carries the code; the exchange then closes the listener.
    const std::string consent = start();
    httplib::Client google_site(google.origin());
    auto redirect = google_site.Get(consent.substr(google.origin().size()));
    if (!redirect || redirect->status != 302) {
      ADD_FAILURE() << "the consent did not redirect: " << consent;
      break;
    }
    const std::string callback = redirect->get_header_value("Location");
    httplib::Client(query_value(consent, "redirect_uri")).Get("/" + callback.substr(callback.find('?')));
    auto exchanged = app.call("youtube_oauth_qr_exchange", {{"authCode", query_value(callback, "code")},
                                                             {"clientId", google.client_id()},
                                                             {"clientSecret", google.client_secret()}});
    EXPECT_EQ(exchanged.status, 200) << exchanged.body;
  }
  start();  // open when the stop comes
  EXPECT_EQ(app.process().stop(SIGTERM), 0) << app.process().stderr_text();
  done = true;
  for (auto& t : callers) t.join();
}
