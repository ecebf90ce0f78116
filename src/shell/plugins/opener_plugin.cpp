#include "shell/plugins/opener_plugin.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "shell/access/fs_scope.hpp"
#include "shell/plugins/plugin_command.hpp"

extern char** environ;

namespace shell::plugins {
namespace fs = std::filesystem;

namespace {
// Absolute path of an executable found on PATH (relative PATH entries are skipped: never the working folder).
std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Starts xdg-open with one argument and reaps it in the background.
core::Status run_xdg_open(const std::string& target) {
  auto program = find_on_path("xdg-open");
  if (!program) return core::err("xdg-open was not found on PATH");
  std::vector<char*> argv = {program->data(), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its chatter must not mix with our stdout (serve mode's address line lives there).
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return core::err(fmt::format("xdg-open could not be started: {}", std::strerror(rc)));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      core::diag("[opener] xdg-open exited with code {}", WEXITSTATUS(status));
  }).detach();
  return {};
}

core::Result<json> open_url(const commands::CommandArgs& args) {
  QV_TRY(url, args.get<std::string>("url"));
  QV_TRY(with, args.get<std::optional<std::string>>("with"));
  // Only the system's default handler opens addresses: a program named by the page is never started.
  if (with && !with->empty()) return core::err(fmt::format("Not allowed to open url {} with {}", url, *with));
  if (!url_allowed_by_opener_scope(url)) return core::err(fmt::format("Not allowed to open url {}", url));
  if (auto r = run_xdg_open(url); !r.ok()) return core::err("Failed to open url: " + r.error());
  return json(nullptr);
}

core::Result<json> reveal_item_in_dir(const commands::CommandArgs& args) {
  QV_TRY(one, args.get<std::optional<std::string>>("path"));
  std::vector<std::string> paths;
  if (one) {
    paths.push_back(*one);
  } else {
    QV_TRY(many, args.get<std::vector<std::string>>("paths"));
    paths = std::move(many);
  }
  if (paths.empty()) return core::err("Failed to reveal item: no path was given");
  std::vector<fs::path> folders;
  for (const auto& given : paths) {
    QV_TRY(p, check_fs_scope(given, FsAccess::Read));
    std::error_code ec;
    if (!fs::exists(p, ec)) return core::err(fmt::format("Failed to reveal item: {} does not exist", given));
    folders.push_back(p.parent_path());
  }
  for (const auto& folder : folders)
    if (auto r = run_xdg_open(folder.string()); !r.ok()) return core::err("Failed to reveal item: " + r.error());
  return json(nullptr);
}
}  // namespace

bool url_allowed_by_opener_scope(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (const char* prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

void register_opener_plugin() {
  register_blocking("plugin:opener|open_url", open_url);
  register_blocking("plugin:opener|reveal_item_in_dir", reveal_item_in_dir);
}

}  // namespace shell::plugins
