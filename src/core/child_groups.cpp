#include "core/child_groups.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace core {

bool ChildGroups::track(pid_t leader) {
  std::lock_guard lock(mu_);
  if (ended_) return false;
  leaders_.insert(leader);
  return true;
}

pid_t ChildGroups::reap(pid_t leader, int* status, bool block) {
  if (block) {
    // Waits without reaping, so the reap itself happens below under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  std::lock_guard lock(mu_);
  pid_t r;
  do {
    r = ::waitpid(leader, status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == leader || (r < 0 && errno == ECHILD)) leaders_.erase(leader);
  return r;
}

void ChildGroups::end_all() {
  std::lock_guard lock(mu_);
  ended_ = true;
  for (pid_t leader : leaders_) {
    ::kill(-leader, SIGKILL);
    ::kill(leader, SIGKILL);  // should it have left its group
  }
}

ChildGroups& child_groups() {
  static auto* groups = new ChildGroups();  // never destroyed: runners may still reap during exit
  return *groups;
}

}  // namespace core
