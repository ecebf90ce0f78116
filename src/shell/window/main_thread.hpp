#pragma once
// GTK and WebKit objects belong to the main thread; work from other threads is handed over here.
#include <functional>

namespace shell {

// Runs `fn` on the thread of the default GLib main context: at once when called there, otherwise
// queued to the event loop. Safe from any thread.
void run_on_main_thread(std::function<void()> fn);

}  // namespace shell
