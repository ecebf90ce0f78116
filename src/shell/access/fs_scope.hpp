#pragma once
// The file-system scope: the folders the page may touch through the fs and opener plugins.
// Every path is resolved ("." and "..", symbolic links; for a path that does not exist yet, its
// deepest existing parent) before it is tested, and the plugins act on the resolved path.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace shell {

enum class FsAccess { Read, Write };

struct FsScopeRoot {
  std::filesystem::path folder;  // everything below it (and the folder itself) is covered
  bool writable = true;
};

struct FsScope {
  std::vector<FsScopeRoot> roots;
};

// The export folder, "$APPDATA/Quorvantis", the resource folder (read-only), the user's audio folder,
// and, read-only, every file granted below.
FsScope application_fs_scope();

// Lets the page read one file for the rest of the run: a file the user picked in an open dialog.
// A path the scope already covers, or one that cannot be resolved, is left alone.
void grant_read(const std::string& path);

// Absolute path with "." / ".." and symbolic links resolved; fails for relative paths and dangling links.
core::Result<std::filesystem::path> resolve_path(const std::string& path);

// The resolved path when `scope` permits `access` to it; otherwise "forbidden path: {}" with the path as given.
core::Result<std::filesystem::path> check_fs_scope(const std::string& path, FsAccess access,
                                                   const FsScope& scope = application_fs_scope());

// A permitted path as the folder that holds it in the scope and the names beneath that folder, both
// resolved: what lies beneath can change after the check (a folder swapped for a link), so the file is
// opened beneath the folder, where no link on the way is taken. For a granted file, the folder is the
// file's own folder; for a folder of the scope that does not exist yet, its deepest existing parent.
struct ScopedPath {
  std::filesystem::path folder;
  std::filesystem::path relative;  // "." for the folder itself
  std::filesystem::path resolved;  // the whole path
};
core::Result<ScopedPath> locate_in_fs_scope(const std::string& path, FsAccess access,
                                            const FsScope& scope = application_fs_scope());

}  // namespace shell
