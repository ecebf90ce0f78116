/*
 * Resolves the application's folders from XDG environment variables, HOME, the user-dirs.dirs file
 * and /proc/self/exe. Each lookup falls back in order: its own variable, then a fixed folder under
 * HOME, then nothing.
 */
#include "core/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace core {
namespace fs = std::filesystem;

namespace {
// A variable counts only when it is set, non-empty and absolute; a relative value is treated as
// unset.
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v && v[0] == '/') return fs::path(v);
  return std::nullopt;
}
std::optional<fs::path> home() { return env_path("HOME"); }

// Reads XDG_{name}_DIR from ~/.config/user-dirs.dirs (what xdg-user-dir reads), without running anything.
std::optional<fs::path> xdg_user_dir(const std::string& name) {
  // A missing config file simply ends the loop at once and yields nothing.
  auto h = home();
  if (!h) return std::nullopt;
  fs::path cfg = env_path("XDG_CONFIG_HOME").value_or(*h / ".config");
  std::ifstream in(cfg / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_" + name + "_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (!v.empty() && v.back() == '"') v.pop_back();
    // For the line XDG_MUSIC_DIR="$HOME/Music", v becomes "$HOME/Music" and then HOME + "/Music".
    // A line whose value stays relative is skipped, and the search goes on.
    if (v.rfind("$HOME", 0) == 0) v = h->string() + v.substr(5);
    if (!v.empty() && v[0] == '/') return fs::path(v);
  }
  return std::nullopt;
}
}  // namespace

// With XDG_DATA_HOME unset and HOME=/home/u, this gives /home/u/.local/share.
std::optional<fs::path> roaming_data_root() {
  if (auto p = env_path("XDG_DATA_HOME")) return p;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> local_data_root() {
  if (auto p = env_path("XDG_STATE_HOME")) return p;
  if (auto h = home()) return *h / ".local" / "state";
  return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
  auto r = roaming_data_root();
  if (!r) return std::nullopt;
  return *r / kAppIdentifier;
}

std::optional<fs::path> app_local_data_dir() {
  auto r = local_data_root();
  if (!r) return std::nullopt;
  return *r / kAppIdentifier;
}

std::optional<fs::path> audio_dir() {
  if (auto m = xdg_user_dir("MUSIC")) return m;
  if (auto h = home()) return *h / "Music";
  return std::nullopt;
}

std::optional<fs::path> download_dir() {
  if (auto d = xdg_user_dir("DOWNLOAD")) return d;
  if (auto h = home()) return *h / "Downloads";
  return std::nullopt;
}

std::optional<fs::path> exports_dir() {
  if (auto p = env_path("QUORVANTIS_EXPORTS_DIR")) return p;
  if (auto h = home()) return *h / "Quorvantis" / "exports";
  return std::nullopt;
}

// Returns an empty path when the link cannot be read; resource_dir treats that as having no folder
// at all.
fs::path executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

std::optional<fs::path> resource_dir() {
  fs::path exe = executable_path();
  if (exe.empty()) return std::nullopt;
  fs::path beside = exe.parent_path() / "resources";
  std::error_code ec;
  if (fs::is_directory(beside, ec)) return beside;
  // For a binary at /usr/bin/quorvantis this is /usr/share/quorvantis.
  fs::path installed = exe.parent_path().parent_path() / "share" / "quorvantis";
  if (fs::is_directory(installed, ec)) return installed;
  // When neither folder exists, the folder beside the binary is still returned, so callers get a
  // path that may be missing.
  return beside;
}

std::optional<fs::path> runtime_dir() { return env_path("XDG_RUNTIME_DIR"); }

}  // namespace core
