// The real program's window under a private Xvfb: it opens, loads the embedded interface, answers a
// command through the script message handler, delivers a native event to the page, applies the page
// policy, and keeps local storage across a restart. Without a display it fails with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/xvfb_display.hpp"

using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
std::map<std::string, std::string> window_env(const std::string& root, const std::string& display) {
  auto env = testsupport::isolated_app_env(root);
  for (auto& [k, v] : testsupport::display_env(display)) env[k] = v;
  return env;
}

struct ProbeLine {
  std::string quota, title, size, inline_script, event;
  int runs = 0;
};

// Starts the program with the probe on, reads its probe line, closes it with SIGTERM.
ProbeLine run_probe(const std::string& root, const std::string& display) {
  auto env = window_env(root, display);
  env["QUORVANTIS_WINDOW_PROBE"] = "1";
  ChildProcess app({QUORVANTIS_BIN}, env);
  std::optional<std::string> line;
  while ((line = app.read_stdout_line(std::chrono::seconds(60))) && line->rfind("window-probe:", 0) != 0) {
  }
  ProbeLine out;
  if (!line) {
    ADD_FAILURE() << "no probe line; stderr:\n" << app.stderr_text();
    return out;
  }
  std::smatch m;
  if (!std::regex_match(*line, m, std::regex(R"(window-probe: quota=(.*) title=(.*) size=(\d+x\d+) runs=(\d+) inline-script=(\w+) event=(\w+))"))) {
    ADD_FAILURE() << "unexpected probe line: " << *line;
    return out;
  }
  out = {m[1], m[2], m[3], m[5], m[6], std::stoi(m[4])};
  EXPECT_EQ(app.stop(SIGTERM), 0) << "the window should close cleanly on SIGTERM; stderr:\n" << app.stderr_text();
  return out;
}
}  // namespace

TEST(WindowSmoke, OpensPageAnswersCommandAndKeepsStorage) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the window smoke test needs it";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  TempDir dir;

  ProbeLine first = run_probe(dir.path(), x.display());
  EXPECT_EQ(first.quota, "0");  // get_quota_usage went page -> message handler -> invoke -> page
  EXPECT_EQ(first.title, "Quorvantis");
  EXPECT_EQ(first.size, "1280x800");
  EXPECT_EQ(first.inline_script, "blocked");  // the policy header of the app scheme is in force
  EXPECT_EQ(first.event, "ok");  // emit_event from a worker thread reached window.__quorvantisEvent intact
  EXPECT_EQ(first.runs, 1);

  ProbeLine second = run_probe(dir.path(), x.display());
  EXPECT_EQ(second.quota, "0");
  EXPECT_EQ(second.runs, 2) << "local storage did not survive the restart (origin or data folder not stable)";
}

TEST(WindowSmoke, SavesThePagesOwnDownloadsInTheDownloadFolder) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the window smoke test needs it";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  TempDir dir;
  auto env = window_env(dir.path(), x.display());
  env["QUORVANTIS_WINDOW_PROBE"] = "download";
  ChildProcess app({QUORVANTIS_BIN}, env);
  std::optional<std::string> line;
  while ((line = app.read_stdout_line(std::chrono::seconds(60))) && line->rfind("window-probe:", 0) != 0) {
  }
  ASSERT_EQ(line.value_or("none"), "window-probe: downloads offered") << app.stderr_text();
  // No user-dirs file in the isolated home: the download folder is ~/Downloads.
  const std::filesystem::path folder = dir.path() + "/home/Downloads";
  const std::string bytes("ID3\x04\0\0\0\0\0\0", 10);
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (int i = 0; i < 100 && !(read(folder / "probe.mp3") == bytes && read(folder / "probe (1).mp3") == bytes); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read(folder / "probe.mp3"), bytes) << app.stderr_text();
  EXPECT_EQ(read(folder / "probe (1).mp3"), bytes) << "a taken name gets a number";
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

// A select answers through the message handler as written by the SQL plugin, errors as before.
TEST(WindowSmoke, AnswersSelectRowsThroughTheMessageHandler) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the window smoke test needs it";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  TempDir dir;
  const std::string script = dir.path() + "/select.js";
  std::ofstream(script) << R"js(
    // Read as the page's transport reads a reply: the envelope's JSON text.
    const call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.quorvantis.postMessage({ cmd, args }));
    const db = "sqlite:quorvantis.db";
    await call("plugin:sql|load", { db });
    const query = "SELECT 1 AS n, 'q\"\\' || char(10) || 'ü' AS t, CAST(X'61FF' AS TEXT) AS bad, NULL AS z, X'0102' AS b";
    // As text: a structure handed back to the probe would lose its members' order on the way.
    return JSON.stringify([await call("plugin:sql|select", { db, query, values: [] }), await call("plugin:sql|select", { db, query: "SELEC" })]);
  )js";
  auto env = window_env(dir.path(), x.display());
  env["QUORVANTIS_WINDOW_PROBE"] = "script";
  env["QUORVANTIS_WINDOW_PROBE_SCRIPT"] = script;
  ChildProcess app({QUORVANTIS_BIN}, env);
  std::optional<std::string> line;
  while ((line = app.read_stdout_line(std::chrono::seconds(60))) && line->rfind("window-probe:", 0) != 0) {
  }
  const std::string prefix = "window-probe: script ";
  ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << line.value_or("no probe line") << "\n" << app.stderr_text();
  auto answers = core::json::parse(core::json::parse(line->substr(prefix.size())).get<std::string>());
  // The row reaches the page with its columns in order.
  const auto row = core::json::parse(R"({"n":1,"t":"q\"\\\nü","bad":"a\ufffd","z":null,"b":[1,2]})");
  ASSERT_EQ(answers[0]["ok"], true) << answers[0];
  ASSERT_EQ(answers[0]["value"].size(), 1u) << answers[0];
  EXPECT_EQ(answers[0]["value"][0].dump(), row.dump());
  EXPECT_EQ(answers[1]["ok"], false);
  EXPECT_NE(answers[1]["error"].get<std::string>().find("syntax error"), std::string::npos) << answers[1];
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST(WindowSmoke, WithoutDisplayExitsWithClearMessage) {
  TempDir dir;
  ChildProcess app({QUORVANTIS_BIN}, window_env(dir.path(), ""));
  auto code = app.wait(std::chrono::seconds(30));
  ASSERT_TRUE(code) << "the program kept running without a display";
  EXPECT_NE(*code, 0);
  std::string err = app.stderr_text();
  EXPECT_NE(err.find("cannot open the window: no display is available"), std::string::npos) << err;
}
