#pragma once
// The window's application scheme: every page request is answered from the embedded assets.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace shell {

// Registers the scheme on `context` (secure and CORS-enabled, so module scripts, storage and the
// page's fetches to the configured outside origins work as under https).
void register_app_scheme(WebKitWebContext* context);

// Reads a request's body (taken over; null: none) on a worker, so that a large one (a bytes call takes up
// to 128 MiB) never stalls the window, then hands it to `done` on the main thread: nothing when it holds
// more than `limit` bytes or cannot be read. Main thread.
void read_request_body(GInputStream* body, size_t limit, std::function<void(std::optional<std::vector<uint8_t>>)> done);

}  // namespace shell
