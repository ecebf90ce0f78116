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
  // Looks without reaping: an ended leader keeps its id, and with it its group's, until it is reaped.
  // Its group is killed first, so nothing it started runs on, and the signal cannot reach a group that
  // took the id over.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 &&
         errno == EINTR) {
  }
  if (info.si_pid == leader) ::kill(-leader, SIGKILL);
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
