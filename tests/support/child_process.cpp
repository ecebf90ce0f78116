/*
 * ChildProcess starts a program with stdin, stdout and stderr on pipes and the caller's
 * environment merged with overrides. A background thread keeps pulling stderr into a buffer under
 * err_mu_, while the caller reads stdout line by line, waits for the exit status or sends a
 * signal; the destructor kills a child still running and joins the thread. TempDir makes a unique
 * directory under the system temp path and removes it on destruction. isolated_app_env builds an
 * environment whose home and XDG directories all sit under one root and creates them.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  int out[2], err[2], in[2];
  // Every end is close-on-exec; the dup2 actions give the child copies at 0, 1 and 2 without that
  // flag, so the program keeps only those three.
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe");
  std::map<std::string, std::string> merged;
  // Entries without '=' are dropped, and the overrides in env replace inherited values of the same
  // name.
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  // These pointers point into env_strings and argv, which must stay alive until posix_spawn
  // returns.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // posix_spawn searches no PATH, so argv[0] must be a path; rc is an error number, not -1 with
  // errno.
  int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The write end of stdin is closed at once, so the child reads end of input immediately; closing
  // the child's ends here lets EOF on stdout and stderr arrive once the child and its descendants
  // close theirs.
  close(in[0]);
  close(in[1]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error(std::string("spawn ") + argv[0] + ": " + std::strerror(rc));
  }
  out_fd_ = out[0];
  err_fd_ = err[0];
  // Non-blocking, so drain_stderr's read loop stops at EAGAIN instead of blocking while it holds
  // err_mu_.
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  // The 50 ms poll limit makes the thread check closing_ regularly; EOF or a read error ends it
  // earlier.
  err_reader_ = std::thread([this] {
    while (!closing_) {
      pollfd p{err_fd_, POLLIN, 0};
      poll(&p, 1, 50);
      if (!drain_stderr()) return;
    }
  });
}

ChildProcess::~ChildProcess() {
  // A child that was never reaped is killed and waited for before the reader thread is told to
  // stop and joined.
  if (pid_ > 0 && !exit_code_) stop(SIGKILL);
  closing_ = true;
  err_reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool ChildProcess::drain_stderr() {
  std::lock_guard lock(err_mu_);
  char buf[4096];
  for (;;) {
    ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n == 0) return false;
    // EAGAIN and EINTR keep the reader thread going; any other error ends it like EOF.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    err_buf_.append(buf, n);
  }
}

std::string ChildProcess::stderr_text() {
  drain_stderr();
  std::lock_guard lock(err_mu_);
  return err_buf_;
}

std::optional<std::string> ChildProcess::read_stdout_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A line already buffered is returned without waiting; the newline is stripped, and at EOF a
    // partial last line yields nullopt and stays in out_buf_.
    auto nl = out_buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    out_buf_.append(buf, n);
    drain_stderr();
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // exit_code_ is an optional, so a recorded exit code of 0 also counts as finished.
  if (exit_code_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain_stderr();
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      drain_stderr();
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// After the signal the child gets up to 10 s to exit, then SIGKILL and another 10 s; -1 means it
// still was not reaped.
int ChildProcess::stop(int sig) {
  if (exit_code_) return *exit_code_;
  kill(pid_, sig);
  if (auto c = wait(std::chrono::seconds(10))) return *c;
  kill(pid_, SIGKILL);
  return wait(std::chrono::seconds(10)).value_or(-1);
}

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, which is why the template is a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::map<std::string, std::string> isolated_app_env(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> env = {
      {"HOME", root + "/home"},
      {"XDG_DATA_HOME", root + "/data"},
      {"XDG_STATE_HOME", root + "/state"},
      {"XDG_RUNTIME_DIR", root + "/run"},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"QUORVANTIS_EXPORTS_DIR", root + "/exports"},
      {"QUORVANTIS_AUDIO_OUT", "null"},
      // The user's real keyring is never touched: the secret key lives in a file under XDG_STATE_HOME.
      {"QUORVANTIS_SECRET_BACKEND", "file"},
  };
  // Only the entries that name directories are created; the audio output and secret backend values
  // are not paths.
  for (auto& [k, v] : env)
    if (k.rfind("XDG_", 0) == 0 || k == "HOME" || k == "QUORVANTIS_EXPORTS_DIR") fs::create_directories(v);
  // The runtime directory is made owner-only, the mode the XDG base directory rules ask of
  // XDG_RUNTIME_DIR.
  fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
  return env;
}

}  // namespace testsupport
