#pragma once
// One running instance per user session: the first start listens on a Unix socket in
// $XDG_RUNTIME_DIR/com.quorvantis.app (folder 0700, socket 0600); a later start sends its arguments
// and working folder there and ends. Only connections from the same user are accepted.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace app {

using SecondStartHandler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// Receives later starts until destroyed. The handler runs on the listener's own thread.
class InstanceListener {
 public:
  InstanceListener(int lock_fd, int listen_fd, std::filesystem::path socket_path, SecondStartHandler handler);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void serve();
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  SecondStartHandler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct InstanceClaim {
  bool handed_off = false;  // the arguments reached the running instance: this start ends with 0
  // This start is the running instance (null when the hand-off could not be set up, e.g. without
  // XDG_RUNTIME_DIR: the start then runs on its own).
  std::unique_ptr<InstanceListener> listener;
};

// $XDG_RUNTIME_DIR/com.quorvantis.app, or nothing without XDG_RUNTIME_DIR.
std::optional<std::filesystem::path> single_instance_dir();

// Becomes the running instance or hands `args` (program path first) to it. Fails only when another
// instance holds the claim but does not take the arguments.
core::Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, SecondStartHandler handler);

}  // namespace app
