/*
 * Opens a target with the desktop's default handler by spawning xdg-open directly, never through a
 * shell. find_on_path resolves xdg-open to an absolute path, and open_with_default_handler starts
 * it with its stdout sent to /dev/null. A detached thread then waits for the child and logs a
 * non-zero exit code.
 */
#include "core/open_external.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.hpp"

extern char** environ;

namespace core {

namespace {
// Absolute path of an executable found on PATH (relative PATH entries are skipped: never the working folder).
std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string all = path;
  size_t start = 0;
  // Using <= keeps the empty entry after a trailing colon. For PATH "/usr/bin::bin", "/usr/bin" is
  // tried, while "" and "bin" are skipped by the check below.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      // Only a regular file that this process may execute counts, so a folder or an unexecutable
      // file of that name is passed over.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Status open_with_default_handler(const std::string& target) {
  auto program = find_on_path("xdg-open");
  if (!program) return err("xdg-open was not found on PATH");
  // The target is the single argument after the program name; the vector must end in nullptr for
  // posix_spawn.
  std::vector<char*> argv = {program->data(), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its chatter must not mix with our stdout (serve mode's address line lives there).
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, hence strerror(rc).
  int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(fmt::format("xdg-open could not be started: {}", std::strerror(rc)));
  // Reaping the child keeps it from lingering as a zombie. The caller gets success as soon as the
  // spawn works, whatever exit code xdg-open later reports.
  std::thread([pid] {
    int status = 0;
    // Retries only on EINTR; any other waitpid failure leaves status 0, so nothing is logged.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      diag("[opener] xdg-open exited with code {}", WEXITSTATUS(status));
  }).detach();
  return {};
}

}  // namespace core
