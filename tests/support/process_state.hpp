#pragma once
// Whether processes still run, read from /proc: a process that has ended but is not yet reaped (by
// whichever process took it over) counts as ended.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace testsupport {

struct ProcessStat {
  char state = '?';
  pid_t group = -1;
};

// The state and process group of `pid`, or nothing when there is no such process.
inline std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');  // the command name in parentheses may hold anything
  if (close == std::string::npos) return std::nullopt;
  ProcessStat s;
  pid_t parent = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &s.state, &parent, &s.group) != 3) return std::nullopt;
  return s;
}

inline bool process_running(pid_t pid) {
  auto s = process_stat(pid);
  return s && s->state != 'Z' && s->state != 'X';
}

// Whether any process of the group `group` still runs.
inline bool group_running(pid_t group) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto s = process_stat(static_cast<pid_t>(std::stol(name)));
    if (s && s->group == group && s->state != 'Z' && s->state != 'X') return true;
  }
  return false;
}

// The process id of a program that has ended (and been reaped).
inline pid_t ended_process_id() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace testsupport
