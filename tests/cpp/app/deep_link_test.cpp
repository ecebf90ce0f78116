// Deep links on both roads, with the real program: the launch scan seen through serve mode's event
// stream, and a second start handing its arguments to the running instance.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <future>
#include <mutex>

#include "app/deep_link.hpp"
#include "app/single_instance.hpp"
#include "core/sqlite.hpp"
#include "shell/events/event_hub.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/scoped_env_vars.hpp"
#include "support/served_app.hpp"

namespace fs = std::filesystem;
using core::json;

TEST(DeepLink, RecognisesLinksAndShowsThemWithoutTokens) {
  struct Case {
    std::string arg;
    bool link;
    size_t max;
    std::string shown;
  } cases[] = {
      {"quorvantis://", true, 100, "quorvantis://"},
      {"quorvantis:/", false, 100, "quorvantis:/"},
      {"QUORVANTIS://auth/callback", false, 100, "QUORVANTIS://auth/callback"},
      {"quorvantis://auth/callback#access_token=t&refresh_token=r", true, 100, "quorvantis://auth/callback"},
      {"quorvantis://auth/callback?code=c#x", true, 100, "quorvantis://auth/callback"},
      {"quorvantis://" + std::string(120, 'a'), true, 100, "quorvantis://" + std::string(87, 'a')},
      // 98 bytes, then a 3-byte character across the limit: cut before it.
      {"quorvantis://" + std::string(85, 'a') + "\xE2\x82\xAC" + "zz", true, 100, "quorvantis://" + std::string(85, 'a')},
      {"quorvantis://" + std::string(85, 'a') + "\xE2\x82\xAC" + "zz", true, std::string::npos,
       "quorvantis://" + std::string(85, 'a') + "\xE2\x82\xAC" + "zz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::is_deep_link(c.arg), c.link) << c.arg;
    EXPECT_EQ(app::shown_address(c.arg, c.max), c.shown) << c.arg;
  }
}

TEST(DeepLink, LaunchForwardsOnlyTheFirstLinkOnceAPageListens) {
  testsupport::TempDir dir;
  const std::string link = "quorvantis://auth/callback#access_token=SECRET";
  testsupport::ServedApp app(QUORVANTIS_BIN, testsupport::isolated_app_env(dir.path()),
                             {"QUORVANTIS://auth/callback", "--unknown", link, "quorvantis://second"});
  ASSERT_TRUE(app.ok()) << app.error();
  // A second link would come with the first: read on a little after it.
  std::optional<std::chrono::steady_clock::time_point> first;
  auto events = app.read_events(
      [&](const auto& seen) {
        if (!seen.empty() && !first) first = std::chrono::steady_clock::now();
        return first && std::chrono::steady_clock::now() - *first > std::chrono::milliseconds(300);
      },
      std::chrono::seconds(20));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "deep-link-received");
  EXPECT_EQ(events[0].second, json(link));
  std::string err = app.process().stderr_text();
  EXPECT_NE(err.find("[deep-link] App launched with URL: quorvantis://auth/callback\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("SECRET"), std::string::npos);
}

// The test process plays the running instance; the real program is the second start.
TEST(SingleInstance, SecondStartHandsOffBeforeTouchingTheDatabase) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  testsupport::ScopedEnvVars here({{"XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"]}});

  std::promise<std::vector<std::string>> received;
  auto claim = app::claim_single_instance({"first"}, [&](const std::vector<std::string>& args, const std::string&) {
    received.set_value(args);
  });
  ASSERT_TRUE(claim.ok() && claim->listener && !claim->handed_off);
  fs::path sock_dir = fs::path(env["XDG_RUNTIME_DIR"]) / "com.quorvantis.app";
  struct stat st {};
  ASSERT_EQ(stat(sock_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((sock_dir / "instance.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A live database that the repair would change if the second start reached it.
  fs::path live = fs::path(env["XDG_DATA_HOME"]) / "com.quorvantis.app/quorvantis.db";
  fs::create_directories(live.parent_path());
  core::SqliteConnection::open(live, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)->execute_batch("CREATE TABLE my_channels (id TEXT)");
  std::string before = testsupport::read_whole_file(live);

  const std::string link = "quorvantis://auth/callback#access_token=SECRET";
  testsupport::ChildProcess second({QUORVANTIS_BIN, link, "quorvantis://"}, env);
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0) << second.stderr_text();
  auto fut = received.get_future();
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fut.get(), (std::vector<std::string>{QUORVANTIS_BIN, link, "quorvantis://"}));
  EXPECT_EQ(testsupport::read_whole_file(live), before);
  EXPECT_FALSE(fs::exists(fs::path(env["XDG_STATE_HOME"]) / "com.quorvantis.app/startup_error.log"));
}

TEST(SingleInstance, RunningInstanceFocusesAndEmitsEveryLinkAtOnce) {
  std::vector<json> events;
  int sink = shell::add_event_sink([&](const std::string& name, const json& payload) {
    if (name == "deep-link-received") events.push_back(payload);
  });
  const std::string link = "quorvantis://auth/callback#access_token=SECRET";
  int focused = 0;
  app::MainWindow window{[] { return true; }, [&] { ++focused; }};
  testing::internal::CaptureStderr();
  app::on_second_instance({"/usr/bin/quorvantis", link, "other", "quorvantis://b"}, window);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(focused, 1);
  EXPECT_EQ(events, (std::vector<json>{link, "quorvantis://b"}));
  EXPECT_EQ(err,
            "[single-instance] Callback triggered with 4 args\n"
            "[single-instance] Arg 0: /usr/bin/quorvantis\n"
            "[single-instance] Arg 1: quorvantis://auth/callback\n"
            "[single-instance] Arg 2: other\n"
            "[single-instance] Arg 3: quorvantis://b\n"
            "[single-instance] Focusing existing window\n"
            "[deep-link] ★ Found deep link URL in args\n"
            "[deep-link] URL length: 46\n"
            "[deep-link] Emitting deep-link-received event to frontend...\n"
            "[deep-link] ✓ Event emitted successfully\n"
            "[deep-link] ★ Found deep link URL in args\n"
            "[deep-link] URL length: 14\n"
            "[deep-link] Emitting deep-link-received event to frontend...\n"
            "[deep-link] ✓ Event emitted successfully\n");

  events.clear();
  app::MainWindow none{[] { return false; }, [&] { ++focused; }};
  testing::internal::CaptureStderr();
  app::on_second_instance({"/usr/bin/quorvantis", link}, none);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(focused, 1);
  EXPECT_TRUE(events.empty());
  EXPECT_NE(err.find("[single-instance] No main window found!\n"), std::string::npos);
  EXPECT_NE(err.find("[deep-link] ✗ No main window to emit to!\n"), std::string::npos);
  shell::remove_event_sink(sink);
}

// Only a well-formed hand-off from the same user reaches the running instance.
TEST(SingleInstance, IgnoresMalformedAndForeignHandOffs) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  testsupport::ScopedEnvVars here({{"XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"]}});
  std::mutex mu;
  std::vector<std::vector<std::string>> received;
  auto claim = app::claim_single_instance({"first"}, [&](const std::vector<std::string>& args, const std::string&) {
    std::lock_guard lock(mu);
    received.push_back(args);
  });
  ASSERT_TRUE(claim.ok() && claim->listener);
  const std::string sock = env["XDG_RUNTIME_DIR"] + "/com.quorvantis.app/instance.sock";

  // Connects (as `uid` when given, in a child process), sends `bytes`, and reports 0 when acknowledged,
  // 1 when refused, 2 or 3 when it could not connect or switch user, -1 when the child did not exit.
  auto send_raw = [&](const std::string& bytes, std::optional<uid_t> uid) {
    pid_t pid = fork();
    if (pid == 0) {
      if (uid && setuid(*uid) != 0) _exit(3);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, sock.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
      // A refused peer may be hung up on before it writes: that must read as a refusal (EPIPE),
      // not kill the child with SIGPIPE.
      (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char ack = 0;
      _exit(read(fd, &ack, 1) == 1 && ack == 1 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(send_raw("not a hand-off", std::nullopt), 1);
  // A well-formed hand-off from another user (where the tests may switch users): with the folder and
  // socket opened up for the test, the peer check alone refuses it.
  if (geteuid() == 0) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string valid = "QVSI" + u32(1) + u32(1) + "x" + u32(0);
    for (const auto& d : {dir.path(), env["XDG_RUNTIME_DIR"], env["XDG_RUNTIME_DIR"] + "/com.quorvantis.app"})
      chmod(d.c_str(), 0711);
    chmod(sock.c_str(), 0666);
    EXPECT_EQ(send_raw(valid, 65534), 1);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[single-instance] Ignored a malformed or foreign hand-off"), std::string::npos) << err;

  // The listener still serves a real second start.
  testsupport::ChildProcess second({QUORVANTIS_BIN, "quorvantis://x"}, env);
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
  std::lock_guard lock(mu);
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{QUORVANTIS_BIN, "quorvantis://x"}}));
}
