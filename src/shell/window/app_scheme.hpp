#pragma once
// The window's application scheme: every page request is answered from the embedded assets.
#include <webkit2/webkit2.h>

namespace shell {

// Registers the scheme on `context` (secure and CORS-enabled, so module scripts, storage and the
// page's fetches to the configured outside origins work as under https).
void register_app_scheme(WebKitWebContext* context);

}  // namespace shell
