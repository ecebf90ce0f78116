#pragma once
#include <string>

#include "core/result.hpp"

namespace shell::plugins {

// Whether `open_url` may open this address: mailto:, tel:, http:// and https:// addresses without
// control characters (the address is handed to xdg-open as one argument, never through a shell).
bool url_allowed_by_opener_scope(const std::string& url);

// "plugin:opener|open_url" and "plugin:opener|reveal_item_in_dir", both through xdg-open on PATH.
void register_opener_plugin();

}  // namespace shell::plugins
