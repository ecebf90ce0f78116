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
// Runs the script file in the window's page (the probe's script mode) and closes the window with
// SIGTERM; answers the JSON text the script returned, parsed (null when there was none).
core::json run_script(const std::string& root, const std::string& display, const std::string& script) {
  auto env = window_env(root, display);
  env["QUORVANTIS_WINDOW_PROBE"] = "script";
  env["QUORVANTIS_WINDOW_PROBE_SCRIPT"] = script;
  ChildProcess app({QUORVANTIS_BIN}, env);
  std::optional<std::string> line;
  while ((line = app.read_stdout_line(std::chrono::seconds(60))) && line->rfind("window-probe:", 0) != 0) {
  }
  const std::string prefix = "window-probe: script ";
  if (!line || line->rfind(prefix, 0) != 0) {
    ADD_FAILURE() << line.value_or("no probe line") << "\n" << app.stderr_text();
    return nullptr;
  }
  auto answer = core::json::parse(core::json::parse(line->substr(prefix.size())).get<std::string>());
  EXPECT_EQ(app.stop(SIGTERM), 0) << app.stderr_text();
  return answer;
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
  auto answers = run_script(dir.path(), x.display(), script);
  ASSERT_TRUE(answers.is_array()) << answers;
  // The row reaches the page with its columns in order.
  const auto row = core::json::parse(R"({"n":1,"t":"q\"\\\nü","bad":"a\ufffd","z":null,"b":[1,2]})");
  ASSERT_EQ(answers[0]["ok"], true) << answers[0];
  ASSERT_EQ(answers[0]["value"].size(), 1u) << answers[0];
  EXPECT_EQ(answers[0]["value"][0].dump(), row.dump());
  EXPECT_EQ(answers[1]["ok"], false);
  EXPECT_NE(answers[1]["error"].get<std::string>().find("syntax error"), std::string::npos) << answers[1];
}

// A bytes call on the application's scheme: the samples go as the request's body, the file comes back
// as the answer's, the bytes of the JSON call's base64; an empty file as an empty answer that ends;
// errors and JSON answers as in serve mode.
TEST(WindowSmoke, CarriesABytesCallsBytesRawBothWays) {
  if (!testsupport::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the window smoke test needs it";
  testsupport::XvfbDisplay x;
  ASSERT_TRUE(x.running()) << x.error();
  TempDir dir;
  const std::string empty_file = dir.path() + "/exports/empty.mp3";
  std::filesystem::create_directories(dir.path() + "/exports");
  std::ofstream(empty_file).close();
  const std::string script = dir.path() + "/bytes.js";
  std::ofstream(script) << "const emptyFile = " << core::json(empty_file).dump() << ";\n" << R"js(
    const pcm = new Int16Array(2 * 44100).map((_, i) => ((i >> 1) % 100 < 50 ? 3000 : -3000));
    const bytes = new Uint8Array(pcm.buffer);
    const asJson = JSON.parse(await window.webkit.messageHandlers.quorvantis.postMessage({ cmd: "encode_mp3", args: { pcm: bytes.toBase64() } }));
    const call = async (cmd, name, body, extra = {}) => {
      const response = await fetch("/ipc/" + encodeURIComponent(cmd), {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "X-Bytes-Argument": name, ...extra },
        body,
      });
      const type = response.headers.get("Content-Type");
      return { status: response.status, type, body: type === "application/octet-stream" ? new Uint8Array(await response.arrayBuffer()).toBase64() : await response.json() };
    };
    const file = await call("encode_mp3", "pcm", bytes);
    // The same samples in four pieces, two of them sent at once (they may land in either order), the
    // third with a finish that finds the first missing, the last (empty) with the finish that answers.
    const { session } = JSON.parse(await window.webkit.messageHandlers.quorvantis.postMessage({ cmd: "encode_mp3_start", args: {} })).value;
    const q = bytes.length / 4;
    const part = (cmd, k, n = 1) =>
      call(cmd, "pcm", bytes.subarray(k * q, (k + n) * q), { "X-Arguments": encodeURIComponent(JSON.stringify({ session, at: (k * q) / 4 })) });
    const appended = await Promise.all([part("encode_mp3_append", 3), part("encode_mp3_append", 1)]);
    const gap = await part("encode_mp3_finish", 2);
    await part("encode_mp3_append", 0);
    const pieces = await part("encode_mp3_finish", 4, 0);
    return JSON.stringify({
      session,
      appended,
      gap,
      pieces: { ...pieces, body: pieces.body === asJson.value ? "same" : "different" },
      file: { ...file, body: file.body === asJson.value ? "same" : "different" },
      odd: await call("encode_mp3", "pcm", bytes.subarray(0, 6)),
      json: await call("get_quota_usage", "data", bytes.subarray(0, 4)),
      refused: await call("plugin:fs|remove", "path", bytes.subarray(0, 4)),
      twice: await call("encode_mp3", "pcm", bytes, { "X-Arguments": encodeURIComponent('{"pcm":"AAAA"}') }),
      unnamed: await call("encode_mp3", "", bytes),
      empty: await call("plugin:fs|read_file", "path", new TextEncoder().encode(emptyFile)),
    });
  )js";
  auto r = run_script(dir.path(), x.display(), script);
  using core::json;
  const auto answer = [](int status, json body) { return json{{"status", status}, {"type", "application/json"}, {"body", body}}; };
  EXPECT_EQ(r["file"], (json{{"status", 200}, {"type", "application/octet-stream"}, {"body", "same"}})) << r;
  EXPECT_EQ(r["odd"], answer(400, "PCM must be whole 16-bit stereo frames (4 bytes each), got 6 bytes"));
  EXPECT_EQ(r["json"], answer(200, 0));
  EXPECT_EQ(r["refused"], answer(400, "Command plugin:fs|remove not allowed by ACL"));
  EXPECT_EQ(r["twice"], answer(400, "invalid args: `pcm` is given both as bytes and among the arguments"));
  EXPECT_EQ(r["unnamed"], answer(400, "a bytes call must name the argument its bytes are"));
  // A second short of one segment: the pieces give the one call's file.
  EXPECT_EQ(r["appended"], json::array({answer(200, nullptr), answer(200, nullptr)}));
  EXPECT_EQ(r["gap"], answer(400, "MP3 encoding " + r["session"].dump() + ": sample frames 0 to 11025 are missing"));
  EXPECT_EQ(r["pieces"], (json{{"status", 200}, {"type", "application/octet-stream"}, {"body", "same"}})) << r;
  EXPECT_EQ(r["empty"], (json{{"status", 200}, {"type", "application/octet-stream"}, {"body", ""}})) << r;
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
