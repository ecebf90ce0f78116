#pragma once
// The child processes the program runs, each leading its own process group, from their start until
// they are reaped: a stop ends every one of them and whatever they started in turn, instead of leaving
// them running after the program is gone.
#include <sys/types.h>

#include <mutex>
#include <set>

namespace core {

class ChildGroups {
 public:
  // Takes a child just started in a group of its own. False once the groups were ended: the caller
  // ends the child itself and does not go on with it.
  bool track(pid_t leader);

  // waitpid() for a child, at once or (`block`) once it has ended. A child found ended has its group
  // killed before it is reaped: what it started ends with it. A tracked child leaves the registry in
  // the same step it is reaped, so a stop never signals a process id that may already belong to
  // another process. Answers waitpid()'s value.
  pid_t reap(pid_t leader, int* status, bool block);

  // Kills every tracked group and refuses later ones. Returns at once; the children are reaped by
  // their runners.
  void end_all();

 private:
  std::mutex mu_;
  std::set<pid_t> leaders_;
  bool ended_ = false;
};

// The program's registry.
ChildGroups& child_groups();

}  // namespace core
