#include "shell/plugins/process_plugin.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/plugins/plugin_command.hpp"
#include "shell/plugins/updater/updater.hpp"

namespace shell::plugins {

namespace {
std::vector<std::string> original_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Nothing of this run may leak into the next one: no open descriptor (the serve port, database
// files), no blocked or ignored signal.
void prepare_for_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (dirent* e = ::readdir(d)) {
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != ::dirfd(d)) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      ::closedir(d);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  std::fflush(nullptr);
}
}  // namespace

core::Status restart_program() {
  std::vector<std::string> args = original_arguments();
  if (args.empty()) return core::err("Failed to restart: the program's arguments cannot be read");
  // After an update the running image is the replaced file ("... (deleted)"); the program file at
  // the same path is the new version, and that is the one to start.
  std::string exe = updater::installed_program_path().string();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  prepare_for_exec();
  if (!exe.empty()) ::execv(exe.c_str(), argv.data());
  ::execv("/proc/self/exe", argv.data());
  return core::err(fmt::format("Failed to restart: {}", std::strerror(errno)));
}

void register_process_plugin() {
  register_immediate("plugin:process|exit", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(code, args.get<std::optional<int32_t>>("code"));
    std::fflush(nullptr);
    ::_exit(code.value_or(0));
  });
  register_immediate("plugin:process|restart", [](const commands::CommandArgs&) -> core::Result<json> {
    QV_TRY_VOID(restart_program());
    return json(nullptr);
  });
}

}  // namespace shell::plugins
