#include "shell/access/fs_scope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/paths.hpp"

namespace shell {
namespace fs = std::filesystem;

namespace {
std::mutex granted_mutex;
std::vector<fs::path> granted_files;  // resolved paths, guarded by granted_mutex

FsScope folder_scope() {
  FsScope s;
  if (auto d = core::exports_dir()) s.roots.push_back({*d, true});
  if (auto d = core::app_data_dir()) s.roots.push_back({*d / "Quorvantis", true});
  if (auto d = core::resource_dir()) s.roots.push_back({*d, false});
  if (auto d = core::audio_dir()) s.roots.push_back({*d, true});
  return s;
}
}  // namespace

FsScope application_fs_scope() {
  FsScope s = folder_scope();
  std::lock_guard lock(granted_mutex);
  for (const auto& file : granted_files) s.roots.push_back({file, false});
  return s;
}

void grant_read(const std::string& path) {
  // A file inside a writable folder of the scope keeps being writable: no read-only entry for it.
  if (check_fs_scope(path, FsAccess::Read, folder_scope()).ok()) return;
  auto resolved = resolve_path(path);
  if (!resolved.ok()) return;
  std::lock_guard lock(granted_mutex);
  if (std::find(granted_files.begin(), granted_files.end(), resolved.value()) == granted_files.end())
    granted_files.push_back(resolved.value());
}

core::Result<fs::path> resolve_path(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return core::err("not an absolute path");
  fs::path cur = "/";
  for (const auto& comp : fs::path(path).relative_path()) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // `cur` is already free of links, so its lexical parent is its real parent.
      cur = cur.parent_path();
      continue;
    }
    fs::path next = cur / comp;
    std::error_code ec;
    auto st = fs::symlink_status(next, ec);
    if (!ec && fs::is_symlink(st)) {
      next = fs::canonical(next, ec);
      if (ec) return core::err("a symbolic link on the path cannot be resolved");
    }
    cur = std::move(next);
  }
  return cur;
}

namespace {
bool is_within(const fs::path& p, const fs::path& root) {
  const std::string& ps = p.native();
  const std::string& rs = root.native();
  if (ps == rs) return true;
  if (rs == "/") return true;
  return ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/';
}
}  // namespace

core::Result<ScopedPath> locate_in_fs_scope(const std::string& path, FsAccess access, const FsScope& scope) {
  auto forbidden = [&] { return core::err(fmt::format("forbidden path: {}", path)); };
  auto resolved = resolve_path(path);
  if (!resolved.ok()) return forbidden();
  std::optional<fs::path> holder;  // the innermost root that covers the path
  for (const auto& root : scope.roots) {
    auto r = resolve_path(root.folder.string());
    if (!r.ok() || !is_within(resolved.value(), r.value())) continue;
    // A read-only folder stays read-only even where a writable one happens to contain it.
    if (access == FsAccess::Write && !root.writable) return forbidden();
    if (!holder || r->native().size() > holder->native().size()) holder = std::move(r).value();
  }
  if (!holder) return forbidden();
  fs::path relative = resolved->lexically_relative(*holder);
  // A granted file is reached from its folder, a folder of the scope that does not exist yet from its
  // deepest existing parent.
  std::error_code ec;
  while (!fs::is_directory(*holder, ec) && holder->has_relative_path()) {
    relative = relative == "." ? holder->filename() : holder->filename() / relative;
    holder = holder->parent_path();
  }
  return ScopedPath{std::move(*holder), std::move(relative), std::move(resolved).value()};
}

core::Result<fs::path> check_fs_scope(const std::string& path, FsAccess access, const FsScope& scope) {
  QV_TRY(located, locate_in_fs_scope(path, access, scope));
  return std::move(located.resolved);
}

}  // namespace shell
