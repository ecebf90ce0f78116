#pragma once
// Who made a call: what the access check decides on, whichever transport carried the call.
#include <string>

namespace shell {

struct Caller {
  std::string window_label;  // "main" for the application's window and authenticated serve-mode pages
  bool local = false;        // the application's own content
};

}  // namespace shell
