#pragma once
// Test and benchmark probe of the window, switched on by QUORVANTIS_WINDOW_PROBE:
//   "1"      once the page has loaded and painted, waits until the quota figure is shown, then writes
//            "window-probe: quota=<text> title=<window title> size=<w>x<h> runs=<n>" to stdout
//            (runs counts probe runs in the page's local storage, so a test sees it survive a restart);
//   "bench"  writes "window-probe: painted" after the first paint, then times page -> native round
//            trips of get_quota_usage and writes "window-probe: roundtrip n=.. p50_us=.. p99_us=..
//            mean_us=.. native_p50_us=.. native_p99_us=.." (page clock, then the native clock);
//   "download" offers the same bytes twice as the download "probe.mp3" of the page, then writes
//            "window-probe: downloads offered";
//   "script" once the page has painted, runs the async function body in the file named by
//            QUORVANTIS_WINDOW_PROBE_SCRIPT in the page and writes "window-probe: script <result as JSON>"
//            ("window-probe: script failed" when it throws; the cause goes to stderr).
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace shell {

// Resolves after the next two animation frames, i.e. once the page has been painted.
inline constexpr const char* kAfterPaintJs =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

// Page side of the round-trip figures: awaits 2,000 get_quota_usage calls through the "quorvantis"
// script message handler one after another (after 200 to warm up), each reply read as the page's
// transport reads it (the envelope's JSON text parsed); answers {n, p50, p99, mean} in us.
extern const char* const kRoundTripJs;

// "native_p50_us=.. native_p99_us=..": in a loop that awaits every reply before the next call, the
// time between two arrivals at the handler is one full round trip; the last `n` arrivals are used.
std::string native_round_trip_figures(const std::vector<std::chrono::steady_clock::time_point>& arrivals, size_t n);

// Call before the page bridge is attached to `view` (bench mode times the bridge's messages).
void start_window_probe_if_requested(WebKitWebView* view);

}  // namespace shell
