#pragma once
// The window transport: page -> native calls through the script message handler "quorvantis"
// (answered with the JSON text of {ok, value} / {ok: false, error}), native -> page events through
// window.__quorvantisEvent(name, payload).
#include <webkit2/webkit2.h>

#include <functional>

#include "core/result.hpp"

namespace shell {

// Registers the handler on the view's content manager and the event sink; `on_page_gone` runs
// whenever the view starts loading a page anew. Main thread.
core::Status attach_script_bridge(WebKitWebView* view, std::function<void()> on_page_gone);
// Removes the event sink (the handler goes with the view).
void detach_script_bridge();

}  // namespace shell
