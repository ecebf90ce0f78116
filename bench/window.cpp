// Window benchmarks, headless under a private Xvfb (not part of `make test`; run by bench/run-all):
//   (a) start to first paint: the program's window vs a bare WebKitGTK window (bench_bare_webview)
//       showing the same page from the same embedded assets; median of 5 starts each, and the ratio;
//   (b) round trip of the immediate command get_quota_usage: from the page through the script message
//       handler (timed in the page), over serve mode's HTTP POST /ipc, and against a bare loopback
//       HTTP echo server (cpp-httplib), and a bare WebKitGTK window whose handler replies at once as
//       the window's floor (the two windows started in turn, five times each); p50 and p99;
//   (c) resident memory (VmRSS) of the native process idling with the window open, beside the bare
//       window (and the WebKit helper processes, for scale);
//   (d) a large answer through the window: a 2 MB file read by the page through plugin:fs|read_file;
//   (e) start to interactive: the program's window until the sign-in screen of a fresh profile shows
//       the quota figure that its first command answered (the window probe's "quota=" line), beside
//       the bare window's first paint of the same page; median of 5 starts each, alternating. Run by
//       bench/window-startup.sh only (`bench_window interactive`).
// `bench_window [paint] [roundtrip] [memory] [large] [interactive]` runs some parts only.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/xvfb_display.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ChildProcess;
using testsupport::TempDir;

constexpr int kStarts = 5;
constexpr int kRoundTrips = 2000;

fs::path build_dir() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

std::map<std::string, std::string> window_env(const std::string& root, const std::string& display) {
  auto env = testsupport::isolated_app_env(root);
  for (auto& [k, v] : testsupport::display_env(display)) env[k] = v;
  return env;
}

std::optional<std::string> read_until(ChildProcess& p, const std::string& prefix, std::chrono::seconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto line = p.read_stdout_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
  }
  return std::nullopt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Percentiles {
  double p50_us, p99_us, mean_us;
};

Percentiles percentiles(std::vector<double> us) {
  double sum = 0;
  for (double d : us) sum += d;
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100], sum / us.size()};
}

// Milliseconds from spawn to the program's "painted" line; the round-trip line too when asked.
std::optional<double> time_to_paint(const std::vector<std::string>& argv, std::map<std::string, std::string> env,
                                    const std::string& painted_prefix, std::string* roundtrip_line = nullptr) {
  auto t0 = Clock::now();
  ChildProcess p(argv, env);
  auto painted = read_until(p, painted_prefix, std::chrono::seconds(60));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!painted) {
    std::fprintf(stderr, "no paint line from %s: %s\n", argv[0].c_str(), p.stderr_text().c_str());
    return std::nullopt;
  }
  if (roundtrip_line) {
    auto rt = read_until(p, "window-probe: roundtrip", std::chrono::seconds(120));
    *roundtrip_line = rt.value_or("");
  }
  p.stop(SIGTERM);
  return ms;
}

Percentiles http_round_trips(httplib::Client& client, const std::string& path, const httplib::Headers& headers) {
  for (int i = 0; i < 200; ++i) client.Post(path.c_str(), headers, "{}", "application/json");
  std::vector<double> us;
  us.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    auto t0 = Clock::now();
    auto res = client.Post(path.c_str(), headers, "{}", "application/json");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!res || res->status != 200) {
      std::fprintf(stderr, "round trip failed on %s\n", path.c_str());
      break;
    }
  }
  return percentiles(us);
}

// One "Name:   123 kB" field of /proc/<pid>/status, in KiB.
long status_kib(pid_t pid, const std::string& field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}
long rss_kib(pid_t pid) { return status_kib(pid); }

// Resident memory of every descendant of `pid` (the WebKit web and network processes).
long descendants_rss_kib(pid_t pid) {
  long total = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string s;
    std::getline(stat, s);
    auto close = s.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    pid_t child = std::stoi(name);
    if (ppid == pid) total += rss_kib(child) + descendants_rss_kib(child);
  }
  return total;
}
struct Programs {
  std::string display, app, bare;
};

struct StartTimes {
  std::vector<double> app_ms, bare_ms;
};

// The program's window started with `probe` until its line `app_prefix`, and the bare window until its
// first paint, in turn (so both see the same machine state), kStarts times after one warm-up start each.
std::optional<StartTimes> alternate_starts(const Programs& p, const char* probe, const std::string& app_prefix) {
  StartTimes t;
  for (int i = 0; i <= kStarts; ++i) {
    TempDir a, b;
    auto env = window_env(a.path(), p.display);
    env["QUORVANTIS_WINDOW_PROBE"] = probe;
    auto t_app = time_to_paint({p.app}, env, app_prefix);
    auto t_bare = time_to_paint({p.bare, "--window"}, window_env(b.path(), p.display), "bare-probe: painted");
    if (!t_app || !t_bare) return std::nullopt;
    if (i == 0) continue;
    t.app_ms.push_back(*t_app);
    t.bare_ms.push_back(*t_bare);
  }
  return t;
}

// (a) Start to first paint.
bool bench_first_paint(const Programs& p) {
  auto t = alternate_starts(p, "bench", "window-probe: painted");
  if (!t) return false;
  double app_med = median(t->app_ms), bare_med = median(t->bare_ms);
  std::printf("start to first paint (median of %d): quorvantis %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f\n",
              kStarts, app_med, bare_med, app_med / bare_med);
  return true;
}

std::string listed(const std::vector<double>& v);

// (e) Start to interactive beside the bare window's first paint.
bool bench_interactive(const Programs& p) {
  auto t = alternate_starts(p, "1", "window-probe: quota=");
  if (!t) return false;
  std::printf("window start to interactive (sign-in screen), starts: %s ms; bare WebKitGTK first paint, starts: %s ms\n",
              listed(t->app_ms).c_str(), listed(t->bare_ms).c_str());
  std::printf("table: window start to interactive (sign-in screen), median of %d: %.0f ms, floor (a bare WebKitGTK "
              "window's first paint of the same page, median) %.0f ms, ratio %.2fx\n",
              kStarts, median(t->app_ms), median(t->bare_ms), median(t->app_ms) / median(t->bare_ms));
  std::fflush(stdout);
  return true;
}

struct WindowRoundTrips {
  std::string n;
  double p50_us = 0, p99_us = 0, mean_us = 0;
};

// One start of the program's window timing its round trips (the native clock's p50 and p99, the page's mean).
std::optional<WindowRoundTrips> app_window_round_trips(const Programs& p) {
  TempDir d;
  auto env = window_env(d.path(), p.display);
  env["QUORVANTIS_WINDOW_PROBE"] = "bench";
  std::string line;
  if (!time_to_paint({p.app}, env, "window-probe: painted", &line)) return std::nullopt;
  // The page's performance.now() ticks in whole milliseconds in WebKit, so the percentiles come from
  // the native clock (time between consecutive calls of the awaiting loop); the mean from the page.
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(n=(\d+) .*mean_us=([\d.]+) native_p50_us=([\d.]+) native_p99_us=([\d.]+))"))) {
    std::fprintf(stderr, "no round-trip figures from the window: %s\n", line.c_str());
    return std::nullopt;
  }
  return WindowRoundTrips{m[1].str(), std::stod(m[3]), std::stod(m[4]), std::stod(m[2])};
}

// One start of the floor: a bare WebKitGTK window whose script message handler replies at once.
std::optional<WindowRoundTrips> bare_window_round_trips(const Programs& p) {
  TempDir d;
  ChildProcess bare({p.bare, "--window", "roundtrip"}, window_env(d.path(), p.display));
  auto line = read_until(bare, "bare-probe: roundtrip", std::chrono::seconds(120));
  std::smatch m;
  if (!line || !std::regex_search(*line, m, std::regex(R"(n=(\d+) native_p50_us=([\d.]+) native_p99_us=([\d.]+))"))) {
    std::fprintf(stderr, "no round-trip figures from the bare window: %s\n%s\n", line.value_or("").c_str(),
                 bare.stderr_text().c_str());
    return std::nullopt;
  }
  return WindowRoundTrips{m[1].str(), std::stod(m[2]), std::stod(m[3]), 0};
}

std::string listed(const std::vector<double>& v) {
  std::string s;
  for (double x : v) s += (s.empty() ? "" : ", ") + std::to_string(static_cast<int>(x + 0.5));
  return s;
}

// (b) Round trips of an immediate command: window, serve mode, and a bare loopback echo server. The
// window and its floor start in turn, kWindowRounds times each, so a shared machine's load falls on
// both alike; the medians of their p50s give the ratio.
constexpr int kWindowRounds = 5;

bool bench_round_trips(const Programs& p) {
  {
    std::vector<double> app_p50s, app_p99, app_mean, bare_p50s, bare_p99;
    std::string app_n, bare_n;
    for (int round = 0; round < kWindowRounds; ++round) {
      auto app = app_window_round_trips(p);
      auto bare = bare_window_round_trips(p);
      if (!app || !bare) return false;
      app_n = app->n;
      bare_n = bare->n;
      app_p50s.push_back(app->p50_us);
      app_p99.push_back(app->p99_us);
      app_mean.push_back(app->mean_us);
      bare_p50s.push_back(bare->p50_us);
      bare_p99.push_back(bare->p99_us);
    }
    double window_p50 = median(app_p50s), bare_p50 = median(bare_p50s);
    std::printf("round trip get_quota_usage, window (page -> script message handler -> page, n=%s, median of %d "
                "starts): p50 %.1f us (starts: %s), p99 %.1f us, mean %.1f us\n",
                app_n.c_str(), kWindowRounds, window_p50, listed(app_p50s).c_str(), median(app_p99), median(app_mean));
    std::printf("round trip, bare WebKitGTK window replying at once (n=%s, median of %d starts, alternating with the "
                "window's): p50 %.1f us (starts: %s), p99 %.1f us\n",
                bare_n.c_str(), kWindowRounds, bare_p50, listed(bare_p50s).c_str(), median(bare_p99));
    std::printf("table: immediate command round trip in the window, p50: %.1f us, floor (bare WebKitGTK window "
                "replying at once) %.1f us, ratio %.2fx\n",
                window_p50, bare_p50, window_p50 / bare_p50);
  }
  {
    TempDir d;
    ChildProcess serve({p.app, "--serve", "--port", "0"}, testsupport::isolated_app_env(d.path()));
    auto line = serve.read_stdout_line();
    std::smatch m;
    if (!line || !std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=(\w+))"))) {
      std::fprintf(stderr, "serve mode did not start: %s\n", serve.stderr_text().c_str());
      return false;
    }
    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    auto r = http_round_trips(client, "/ipc/get_quota_usage", {{"Authorization", "Bearer " + m[2].str()}});
    std::printf("round trip get_quota_usage, serve mode (HTTP POST, keep-alive, n=%d): p50 %.1f us, p99 %.1f us, mean %.1f us\n",
                kRoundTrips, r.p50_us, r.p99_us, r.mean_us);
  }
  httplib::Server echo;
  echo.Post("/ipc/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });
  echo.set_tcp_nodelay(true);
  int port = echo.bind_to_any_port("127.0.0.1");
  std::thread t([&] { echo.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  auto r = http_round_trips(client, "/ipc/echo", {});
  std::printf("round trip, bare loopback HTTP echo server (cpp-httplib, keep-alive, n=%d): p50 %.1f us, p99 %.1f us, mean %.1f us\n",
              kRoundTrips, r.p50_us, r.p99_us, r.mean_us);
  echo.stop();
  t.join();
  return true;
}

// (d) A large answer through the window: plugin:fs|read_file of a 2 MB file (an answer of 2,000,000
// numbers), read the way the page's transport reads it; median of 7 reads after one to warm up.
bool bench_large_answer(const Programs& p) {
  TempDir d;
  auto env = window_env(d.path(), p.display);
  const std::string file = env["QUORVANTIS_EXPORTS_DIR"] + "/large.bin";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 2000000; ++i) out.put(static_cast<char>((i * 7919) & 0xff));
  }
  const std::string script = d.path() + "/large.js";
  std::ofstream(script) << R"js(
const call = async () => JSON.parse(await window.webkit.messageHandlers.quorvantis.postMessage(
  { cmd: "plugin:fs|read_file", args: { path: )js" << core::json(file).dump() << R"js( } }));
const first = await call();
if (!first.ok || first.value.length !== 2000000) throw new Error("unexpected answer " + JSON.stringify(first).slice(0, 200));
const times = [];
for (let i = 0; i < 7; i++) {
  const t0 = performance.now();
  await call();
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
return times[3];
)js";
  env["QUORVANTIS_WINDOW_PROBE"] = "script";
  env["QUORVANTIS_WINDOW_PROBE_SCRIPT"] = script;
  ChildProcess app({p.app}, env);
  auto line = read_until(app, "window-probe: script", std::chrono::seconds(300));
  std::smatch m;
  if (!line || !std::regex_match(*line, m, std::regex(R"(window-probe: script ([\d.]+))"))) {
    std::fprintf(stderr, "no large-answer figure from the window: %s\n%s\n", line.value_or("").c_str(),
                 app.stderr_text().c_str());
    return false;
  }
  std::printf("large answer through the window: plugin:fs|read_file of a 2 MB file (2,000,000 numbers), page to "
              "page: median %.0f ms of 7\n",
              std::stod(m[1]));
  app.stop(SIGTERM);
  return true;
}

// (c) Resident memory of the native process with the window open and idle, beside the bare window.
bool bench_memory(const Programs& p) {
  TempDir d, b;
  auto env = window_env(d.path(), p.display);
  env["QUORVANTIS_WINDOW_PROBE"] = "1";
  ChildProcess app({p.app}, env);
  ChildProcess bare({p.bare, "--window"}, window_env(b.path(), p.display));
  if (!read_until(app, "window-probe: quota=", std::chrono::seconds(60)) ||
      !read_until(bare, "bare-probe: painted", std::chrono::seconds(60))) {
    std::fprintf(stderr, "a window did not come up: %s\n%s\n", app.stderr_text().c_str(), bare.stderr_text().c_str());
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  auto mib = [](long kib) { return kib / 1024.0; };
  std::printf("resident memory, window open and idle: native process VmRSS %.1f MiB (anonymous %.1f MiB; WebKit "
              "web/network processes %.1f MiB more); bare WebKitGTK window VmRSS %.1f MiB (anonymous %.1f MiB)\n",
              mib(rss_kib(app.pid())), mib(status_kib(app.pid(), "RssAnon:")), mib(descendants_rss_kib(app.pid())),
              mib(rss_kib(bare.pid())), mib(status_kib(bare.pid(), "RssAnon:")));
  app.stop(SIGTERM);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  // Parts to run: "paint", "roundtrip", "memory" (default all); other arguments (bench/run-all's
  // Google Benchmark flags) are ignored.
  std::set<std::string> parts;
  for (int i = 1; i < argc; ++i)
    if (std::string a = argv[i]; a == "paint" || a == "roundtrip" || a == "memory" || a == "large" || a == "interactive")
      parts.insert(a);
  if (parts.empty()) parts = {"paint", "roundtrip", "memory", "large"};

  if (!testsupport::find_on_path("Xvfb")) {
    std::puts("bench_window: skipped, Xvfb is not installed");
    return 0;
  }
  testsupport::XvfbDisplay x;
  if (!x.running()) {
    std::fprintf(stderr, "bench_window: %s\n", x.error().c_str());
    return 1;
  }
  Programs p{x.display(), (build_dir() / "quorvantis").string(), (build_dir() / "bench" / "bench_bare_webview").string()};
  bool ok = true;
  if (parts.count("paint")) ok = bench_first_paint(p) && ok;
  if (parts.count("roundtrip")) ok = bench_round_trips(p) && ok;
  if (parts.count("memory")) ok = bench_memory(p) && ok;
  if (parts.count("large")) ok = bench_large_answer(p) && ok;
  if (parts.count("interactive")) ok = bench_interactive(p) && ok;
  return ok ? 0 : 1;
}
