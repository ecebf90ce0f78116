/*
 * Runs self-tests inside the window when QUORVANTIS_WINDOW_PROBE names a mode, and reports each
 * result as a line on standard output. start_window_probe_if_requested ties a heap ProbeState to
 * the view's load-changed handler. On the first finished load it starts one probe: bench, download
 * or script, or the quota probe for any other value. Each probe chains page functions through
 * run_page_function, which passes back the result as JSON, or null on failure. Bench mode also
 * records when each page message arrives natively, so native_round_trip_figures can report those
 * gaps next to the page's own timings.
 */
#include "shell/gui/window_probe.hpp"

#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include "core/json.hpp"
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/gui/main_window.hpp"

namespace shell {

namespace {
using core::json;

// Waits up to 15 s, polling every 20 ms, until the quota element shows text other than empty or an
// ellipsis. It counts runs in localStorage, so runs exceeds 1 when storage survives between
// launches. It then tries an inline script and installs the event wrapper. kEventWaitJs depends on
// the array created here, so it must run afterwards.
const char* const kQuotaProbeJs = R"JS(
const deadline = Date.now() + 15000;
let text = "";
for (;;) {
  text = document.querySelector("[data-testid=quota]")?.textContent ?? "";
  if ((text !== "" && text !== "\u2026") || Date.now() > deadline) break;
  await new Promise((r) => setTimeout(r, 20));
}
const key = "quorvantis-window-probe-runs";
const runs = Number(localStorage.getItem(key) || "0") + 1;
localStorage.setItem(key, String(runs));
// The page policy admits no inline script: this one must not run.
const probe = document.createElement("script");
probe.textContent = "window.__quorvantisInlineRan = true;";
document.head.appendChild(probe);
probe.remove();
// Catch the probe's own native event; every other event goes on to the page.
window.__quorvantisProbeEvents = [];
const forward = window.__quorvantisEvent;
window.__quorvantisEvent = (name, payload) =>
  name === "window-probe" ? window.__quorvantisProbeEvents.push(payload) : forward?.(name, payload);
return { quota: text, runs, inlineScript: window.__quorvantisInlineRan === true ? "ran" : "blocked" };
)JS";

// Polls every 10 ms for up to 5 s and returns the first captured event, or null if none arrived.
const char* const kEventWaitJs = R"JS(
const deadline = Date.now() + 5000;
while (window.__quorvantisProbeEvents.length === 0 && Date.now() < deadline) {
  await new Promise((r) => setTimeout(r, 10));
}
return window.__quorvantisProbeEvents[0] ?? null;
)JS";

}  // namespace

// Makes 200 untimed warm-up calls, then 2000 timed ones. A reply that is not ok throws, which
// fails the whole function, so the caller sees null. Times come from performance.now() in
// milliseconds and are multiplied by 1000 to give microseconds; p50 reads sorted index 1000 and
// p99 index 1980.
const char* const kRoundTripJs = R"JS(
const handler = window.webkit.messageHandlers.quorvantis;
const call = async () => {
  const reply = await handler.postMessage({ cmd: "get_quota_usage", args: {} });
  return typeof reply === "string" ? JSON.parse(reply) : reply;
};
for (let i = 0; i < 200; i++) await call();
const n = 2000;
const times = new Array(n);
const start = performance.now();
for (let i = 0; i < n; i++) {
  const t0 = performance.now();
  const reply = await call();
  times[i] = performance.now() - t0;
  if (!reply || reply.ok !== true) throw new Error("unexpected reply " + JSON.stringify(reply));
}
const total = performance.now() - start;
times.sort((a, b) => a - b);
return { n, p50: times[Math.floor(n * 0.5)] * 1000, p99: times[Math.floor(n * 0.99)] * 1000, mean: (total / n) * 1000 };
)JS";

// Uses only the last n arrivals, which give n-1 gaps between consecutive messages, and so skips
// the warm-up calls. For example, with 2200 arrivals and n=2000, i runs from 201 to 2199 for 1999
// gaps; p50 is then gap 999 and p99 gap 1979 of the sorted list.
std::string native_round_trip_figures(const std::vector<std::chrono::steady_clock::time_point>& arrivals, size_t n) {
  // Too few recorded arrivals, or fewer than two (which give no gap), report "native=none" instead
  // of figures.
  if (arrivals.size() < n || n < 2) return "native=none";
  std::vector<double> us;
  for (size_t i = arrivals.size() - n + 1; i < arrivals.size(); ++i)
    us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  std::sort(us.begin(), us.end());
  return "native_p50_us=" + std::to_string(us[us.size() / 2]) + " native_p99_us=" + std::to_string(us[us.size() * 99 / 100]);
}

namespace {

// Offers the same bytes twice as a download of the page, the way the Vault page offers an MP3.
const char* const kDownloadProbeJs = R"JS(
const bytes = new Uint8Array([73, 68, 51, 4, 0, 0, 0, 0, 0, 0]);
for (let i = 0; i < 2; i++) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "audio/mpeg" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = "probe.mp3";
  document.body.appendChild(link);
  link.click();
  link.remove();
  await new Promise((r) => setTimeout(r, 1500));
}
return true;
)JS";

// The flush makes each line reach a reader on a pipe at once, even when stdout is fully buffered.
void write_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Runs an async function body in the page and hands its result (as JSON, or nothing on failure) over.
void run_page_function(WebKitWebView* view, const std::string& body, std::function<void(json)> done) {
  // Heap-allocated because it must outlive this call; the completion callback takes it into a
  // unique_ptr and frees it on every path.
  auto* callback = new std::function<void(json)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(json)>> cb(static_cast<std::function<void(json)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          core::diag("[window ERROR] probe script failed: {}", error ? error->message : "unknown error");
          if (error) g_error_free(error);
          (*cb)(json());
          return;
        }
        char* text = jsc_value_to_json(value, 0);
        // Parsing without exceptions yields a discarded value on bad text, which is passed on as
        // null; so `done` sees null both on failure and for a script that returns null.
        json parsed = json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        (*cb)(parsed.is_discarded() ? json() : parsed);
      },
      callback);
}

// Quotes, a closing script tag, non-ASCII and U+2028 must all reach the page unchanged.
// The value the page hands back crosses to this process through the web engine, which does not keep the
// members' order; only the members themselves are compared.
bool same_members(const json& a, const json& b) {
  // Objects of different sizes fail at once. Nested values are compared with json equality, so the
  // order of members matters only above the top level.
  if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
  for (const auto& [key, value] : b.items())
    if (!a.contains(key) || a.at(key) != value) return false;
  return true;
}

json probe_event_payload() { return {{"text", "\"q\" </script> \u00fc\u2028 end"}, {"n", 1}}; }

// The first script's result builds the report line; the event check is then appended as ok,
// mismatch or missing.
void run_quota_probe(WebKitWebView* view, GtkWindow* window) {
  run_page_function(view, std::string(kAfterPaintJs) + kQuotaProbeJs, [view, window](json r) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    // A field that is missing or of the wrong type falls back to "", 0 or "unknown", which is also
    // what a failed script (null `r`) reports.
    std::string quota = r.is_object() && r["quota"].is_string() ? r["quota"].get<std::string>() : "";
    int runs = r.is_object() && r["runs"].is_number() ? r["runs"].get<int>() : 0;
    std::string inline_script =
        r.is_object() && r["inlineScript"].is_string() ? r["inlineScript"].get<std::string>() : "unknown";
    std::string line = "window-probe: quota=" + quota + " title=" + gtk_window_get_title(window) + " size=" +
                       std::to_string(w) + "x" + std::to_string(h) + " runs=" + std::to_string(runs) +
                       " inline-script=" + inline_script;
    // Native -> page: emitted from another thread, as command bodies do.
    std::thread([] { emit_event("window-probe", probe_event_payload()); }).detach();
    // The wrapper installed by the first script already collects the event, so an event that
    // arrives before this wait starts is still found.
    run_page_function(view, kEventWaitJs, [line](json payload) {
      const char* event = payload.is_null() ? "missing" : same_members(payload, probe_event_payload()) ? "ok" : "mismatch";
      write_line(line + " event=" + event);
    });
  });
}

// Owned by the load-changed connection and deleted by its destroy notify; the bench message
// handler shares the same pointer.
struct ProbeState {
  std::string mode;
  // Set on the first finished load, so a reload or a later navigation never starts a second probe.
  bool started = false;
  // Bench mode: when each page -> native message arrived (main thread only).
  std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// Reports only that the page script completed; whether the web engine accepted the downloads is
// not checked here.
void run_download_probe(WebKitWebView* view) {
  run_page_function(view, std::string(kAfterPaintJs) + kDownloadProbeJs,
                    [](json r) { write_line(r == true ? "window-probe: downloads offered" : "window-probe: downloads failed"); });
}

// Runs the async function body in the file QUORVANTIS_WINDOW_PROBE_SCRIPT once the page has painted and
// writes its result as JSON on one line.
void run_script_probe(WebKitWebView* view) {
  const char* file = std::getenv("QUORVANTIS_WINDOW_PROBE_SCRIPT");
  // An unset variable becomes an empty name, which fails to open and so takes the error line
  // below.
  std::ifstream in(file ? file : "", std::ios::binary);
  if (!in) return write_line("window-probe: script failed: QUORVANTIS_WINDOW_PROBE_SCRIPT names no readable file");
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The painted wait runs as its own function first, so the file's body runs unchanged in a
  // separate function of its own.
  run_page_function(view, std::string(kAfterPaintJs) + "return true;", [view, body = std::move(body)](json) {
    run_page_function(view, body, [](json r) {
      write_line(r.is_null() ? "window-probe: script failed" : "window-probe: script " + r.dump());
    });
  });
}

void run_bench_probe(WebKitWebView* view, ProbeState* state) {
  // "painted" is printed before the timing starts, marking when the page was ready.
  run_page_function(view, std::string(kAfterPaintJs) + "return true;", [view, state](json) {
    write_line("window-probe: painted");
    run_page_function(view, kRoundTripJs, [state](json r) {
      // A non-object means the round-trip script threw or failed.
      if (!r.is_object()) return write_line("window-probe: roundtrip failed");
      write_line("window-probe: roundtrip n=" + r["n"].dump() + " p50_us=" + std::to_string(r["p50"].get<double>()) +
                 " p99_us=" + std::to_string(r["p99"].get<double>()) +
                 " mean_us=" + std::to_string(r["mean"].get<double>()) + " " +
                 native_round_trip_figures(state->arrivals, r["n"].get<size_t>()));
    });
  });
}
}  // namespace

void start_window_probe_if_requested(WebKitWebView* view) {
  const char* mode = std::getenv("QUORVANTIS_WINDOW_PROBE");
  if (!mode || !*mode) return;
  auto* state = new ProbeState{mode};
  if (state->mode == "bench") {
    // Connected before the page bridge's handler, which ends the emission; this one lets it go on.
    state->arrivals.reserve(4096);
    g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-with-reply-received::quorvantis",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer data) {
                       static_cast<ProbeState*>(data)->arrivals.push_back(std::chrono::steady_clock::now());
                       return FALSE;
                     }),
                     state);
  }
  g_signal_connect_data(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        auto* s = static_cast<ProbeState*>(data);
        // Only WEBKIT_LOAD_FINISHED counts, and only the first one.
        if (event != WEBKIT_LOAD_FINISHED || s->started) return;
        s->started = true;
        if (s->mode == "bench") run_bench_probe(v, s);
        else if (s->mode == "download") run_download_probe(v);
        else if (s->mode == "script") run_script_probe(v);
        else run_quota_probe(v, main_gtk_window());
      }),
      state, [](gpointer data, GClosure*) { delete static_cast<ProbeState*>(data); }, GConnectFlags(0));
}

}  // namespace shell
