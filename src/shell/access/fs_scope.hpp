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

// The export folder, "$APPDATA/Quorvantis", the resource folder (read-only) and the user's audio folder.
FsScope application_fs_scope();

// Absolute path with "." / ".." and symbolic links resolved; fails for relative paths and dangling links.
core::Result<std::filesystem::path> resolve_path(const std::string& path);

// The resolved path when `scope` permits `access` to it; otherwise "forbidden path: {}" with the path as given.
core::Result<std::filesystem::path> check_fs_scope(const std::string& path, FsAccess access,
                                                   const FsScope& scope = application_fs_scope());

}  // namespace shell
