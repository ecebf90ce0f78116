#pragma once
// Deep links of the scheme "quorvantis": the launch scan of a first start and the arguments that a
// second start hands to the running instance, each passed to the page as "deep-link-received".
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr const char* kDeepLinkEvent = "deep-link-received";

// At least 13 bytes, beginning with exactly "quorvantis://".
bool is_deep_link(std::string_view arg);

// How an address appears in diagnostics: up to its first "?" or "#" (those parts can carry sign-in
// tokens), and at most `max_bytes` of that, cut at a character boundary.
std::string shown_address(std::string_view address, size_t max_bytes = std::string_view::npos);

// Where the launch road delivers. `window_ready` runs on the forwarding thread before its wait and
// tells whether the page's window exists (serve mode waits there until a page has connected).
struct DeepLinkTarget {
  std::function<bool()> window_ready;
};

// The launch scan: the first deep link among `args` (program path first, skipped) is forwarded as
// the event after 500 ms on its own thread; later ones are ignored. Arguments that are not valid
// UTF-8 are passed over.
void scan_launch_args(const std::vector<std::string>& args, DeepLinkTarget target);

// The window "main" as the second-start road sees it.
struct MainWindow {
  std::function<bool()> exists;
  std::function<void()> focus;  // restores a minimised window, then gives it the keyboard focus
};
// The application's window (the shell's).
MainWindow shell_main_window();

// A later start of the program: focuses the window and emits each of its deep links at once.
// `args` has the program path first.
void on_second_instance(const std::vector<std::string>& args, const MainWindow& window);

}  // namespace app
