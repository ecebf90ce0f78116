/*
 * Finds Xvfb on PATH and starts it as a child that reports its own display number on stdout; the
 * display object keeps that number as ":N", or an error text, and sends the server SIGTERM when
 * destroyed. display_env gives the variables that send a GTK program to that display.
 */
#include "support/xvfb_display.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace testsupport {

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With no PATH set, a fixed list of three folders is searched; empty entries are skipped rather
  // than taken as the current folder.
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

XvfbDisplay::XvfbDisplay() {
  auto xvfb = find_on_path("Xvfb");
  if (!xvfb) {
    error_ = "Xvfb is not installed";
    return;
  }
  try {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        *xvfb, "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
  } catch (const std::exception& e) {
    error_ = std::string("Xvfb did not start: ") + e.what();
    return;
  }
  // -displayfd: the server writes its display number once it accepts connections.
  auto number = server_->read_stdout_line(std::chrono::seconds(20));
  if (!number || number->empty()) {
    error_ = "Xvfb did not report a display: " + server_->stderr_text();
    server_.reset();
    return;
  }
  display_ = ":" + *number;
}

XvfbDisplay::~XvfbDisplay() {
  if (server_) server_->stop(SIGTERM);
}

std::map<std::string, std::string> display_env(const std::string& display) {
  return {
      {"DISPLAY", display},
      {"WAYLAND_DISPLAY", ""},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
  };
}

}  // namespace testsupport
