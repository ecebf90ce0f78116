#pragma once
// Starts a real child process for tests (the program itself, a fake service) and reads its output.
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  // argv[0] is the executable path; `env` is added to (and overrides) the current environment.
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Next line of stdout (without the line break), or nothing on end of output or time-out.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Everything written to stderr so far (collected in the background, so that a child writing much
  // never blocks on a full pipe).
  std::string stderr_text();
  // Sends a signal and waits for the exit; returns the exit code (128+signal when killed).
  int stop(int sig = SIGTERM);
  // Waits for the exit; nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  // Takes what stderr holds now; false once it has ended.
  bool drain_stderr();
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buf_;
  std::mutex err_mu_;  // guards err_buf_ and the reads of err_fd_, so the text keeps its order
  std::string err_buf_;
  std::atomic<bool> closing_{false};
  std::thread err_reader_;
  std::optional<int> exit_code_;
};

// A fresh temporary folder, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The XDG and export folders a test run of the program uses, all inside one temp folder.
std::map<std::string, std::string> isolated_app_env(const std::string& root);

}  // namespace testsupport
