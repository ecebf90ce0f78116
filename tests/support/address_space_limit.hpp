#pragma once
// Runs a piece of code in a forked child whose address space may grow by at most `headroom` bytes
// beyond what it has at the fork (RLIMIT_AS): code that reads far more than it should fails there
// (std::bad_alloc, an abort) instead of taking the machine's memory. Only the calling thread exists in
// the child, so the code must not wait on other threads of the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace testsupport {

// The child's exit status as waitpid reports it; `body` answers the child's exit code.
inline int run_with_address_space_headroom(size_t headroom, const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    int code = 91;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the code under test threw: %s\n", e.what());
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace testsupport
