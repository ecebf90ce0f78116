// The registry of child process groups: ending it kills every tracked group, grandchildren included,
// and a child started after that is refused.
#include "core/child_groups.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_state.hpp"

extern char** environ;

namespace {
// `sh -c script` in a process group of its own, as the program starts its children.
pid_t start_group(const std::string& script) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::string sh = "/bin/sh", c = "-c", s = script;
  char* argv[] = {sh.data(), c.data(), s.data(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool group_ends(pid_t leader) {
  for (int i = 0; i < 500; ++i) {
    if (!testsupport::group_running(leader)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
}  // namespace

TEST(ChildGroups, EndAllKillsEveryTrackedGroupAndRefusesLaterOnes) {
  core::ChildGroups groups;
  // Each leader starts a grandchild in its group and waits; the grandchild outlives a kill of the leader alone.
  pid_t a = start_group("sleep 60 & wait");
  pid_t b = start_group("sleep 60 & wait");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(groups.track(a));
  ASSERT_TRUE(groups.track(b));
  int status = 0;
  EXPECT_EQ(groups.reap(a, &status, false), 0) << "a running child is not reaped";

  groups.end_all();
  EXPECT_EQ(groups.reap(a, &status, true), a);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(groups.reap(b, &status, true), b);
  EXPECT_TRUE(group_ends(a)) << "a grandchild outlived the end";
  EXPECT_TRUE(group_ends(b)) << "a grandchild outlived the end";

  pid_t late = start_group("sleep 60");
  EXPECT_FALSE(groups.track(late)) << "a child started after the end was taken";
  ::kill(-late, SIGKILL);
  EXPECT_EQ(groups.reap(late, &status, true), late);
}
