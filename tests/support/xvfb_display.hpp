#pragma once
// A private X server (Xvfb) for tests and benchmarks that open the real window headless.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.hpp"

namespace testsupport {

// Absolute path of an executable found on PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

class XvfbDisplay {
 public:
  // Starts Xvfb on the first free display number (it reports the number itself, so parallel runs
  // never collide). running() tells whether it came up; error() says why not.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  std::string error_;
};

// Environment of a GTK program on `display` (X11 only, no accessibility bus); empty `display`
// means no display at all.
std::map<std::string, std::string> display_env(const std::string& display);

}  // namespace testsupport
