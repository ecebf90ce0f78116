/*
 * Recognises deep links among command-line arguments and hands them to the page as an event. A
 * first start goes through scan_launch_args, which gives the first valid link to a detached thread
 * that asks whether the window exists, waits 500 ms and then emits. A second start's arguments
 * arrive through on_second_instance, which focuses the window and emits each link at once.
 * shown_address cuts an address before logging, so query and fragment never reach the diagnostics.
 */
#include "app/deep_link.hpp"

#include <glib.h>

#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "core/unicode_text.hpp"
#include "shell/events/event_hub.hpp"
#include "shell/window/window.hpp"

namespace app {

namespace {
constexpr std::string_view kScheme = "quorvantis://";
constexpr auto kLaunchDelay = std::chrono::milliseconds(500);

bool valid_text(std::string_view s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); }

// Any bytes as printable text for a diagnostic line.
std::string as_text(std::string_view s) {
  if (valid_text(s)) return std::string(s);
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// window_ready is asked before the wait, and in serve mode it blocks until a page connects, so the
// 500 ms count from then; an empty window_ready counts as no window, and nothing is emitted after
// the sleep.
void forward_deep_link(std::string url, DeepLinkTarget target) {
  bool window = target.window_ready ? target.window_ready() : false;
  std::this_thread::sleep_for(kLaunchDelay);
  if (!window) return;
  shell::emit_event(kDeepLinkEvent, url);
}
}  // namespace

bool is_deep_link(std::string_view arg) { return arg.size() >= kScheme.size() && arg.substr(0, kScheme.size()) == kScheme; }

std::string shown_address(std::string_view address, size_t max_bytes) {
  std::string_view s = address.substr(0, address.find_first_of("?#"));
  return as_text(core::utf8_prefix_bytes(s, max_bytes));
}

void scan_launch_args(const std::vector<std::string>& args, DeepLinkTarget target) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The UTF-8 check comes first, so bytes that are not valid text are never compared or logged.
    if (!valid_text(arg) || !is_deep_link(arg)) continue;
    core::diag("[deep-link] App launched with URL: {}", shown_address(arg));
    // The thread gets its own copy of the argument, and the return ends the scan after the first
    // link.
    std::thread(forward_deep_link, arg, std::move(target)).detach();
    return;
  }
}

MainWindow shell_main_window() { return MainWindow{shell::main_window_exists, shell::focus_main_window}; }

void on_second_instance(const std::vector<std::string>& args, const MainWindow& window) {
  core::diag("[single-instance] Callback triggered with {} args", args.size());
  // Every argument is logged, each cut to at most 100 bytes.
  for (size_t i = 0; i < args.size(); ++i) core::diag("[single-instance] Arg {}: {}", i, shown_address(args[i], 100));
  if (!window.exists()) {
    core::diag("[single-instance] No main window found!");
  } else {
    core::diag("[single-instance] Focusing existing window");
    window.focus();
  }
  for (const auto& arg : args) {
    if (!valid_text(arg) || !is_deep_link(arg)) continue;
    core::diag("[deep-link] ★ Found deep link URL in args");
    core::diag("[deep-link] URL length: {}", arg.size());
    // The window is asked again for each link, so links are logged and skipped while no window
    // exists.
    if (!window.exists()) {
      core::diag("[deep-link] ✗ No main window to emit to!");
      continue;
    }
    core::diag("[deep-link] Emitting deep-link-received event to frontend...");
    if (shell::emit_event(kDeepLinkEvent, arg)) core::diag("[deep-link] ✓ Event emitted successfully");
    else core::diag("[deep-link] ✗ Failed to emit event: no page is listening");
  }
}

}  // namespace app
