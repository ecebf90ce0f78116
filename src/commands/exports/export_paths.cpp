#include "commands/exports/export_paths.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "core/file_replacement.hpp"
#include "core/paths.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_name_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

// The one rule of the four folders: an existing entry is taken as it is, else the folder is created.
core::Result<fs::path> ensure_folder(std::optional<fs::path> path, const char* failure) {
  if (!path) return core::err(fmt::format("{}: {}", failure, "no home folder to place it in"));
  if (entry_exists(*path)) return *path;
  std::error_code ec;
  fs::create_directories(*path, ec);
  // Another call may have created it meanwhile; an existing folder counts as success.
  if (ec && !fs::is_directory(*path)) return core::err(fmt::format("{}: {}", failure, ec.message()));
  return *path;
}

// Removes what killed exports left in the folder, the first time this process holds it. Later
// exports of this process leave nothing behind (a failed one removes its own temporary file).
void sweep_once(int fd, const fs::path& folder) {
  static std::mutex mu;
  static std::set<fs::path> swept;
  std::lock_guard lock(mu);
  if (swept.insert(folder).second) core::remove_stale_replacements(fd);
}

// A folder below the root: each missing component made, each opened with no link taken, so a link
// planted in the tree (to a folder anywhere) is refused rather than written through. The first time
// this process holds a folder, the temporary files that a killed export left in it are removed.
core::Result<HeldFolder> hold_folder(std::initializer_list<const char*> parts, const char* create_failure,
                                     const char* resolve_failure) {
  auto fail = [](const char* context, const std::string& cause) { return core::err(fmt::format("{}: {}", context, cause)); };
  QV_TRY(root, ensure_folder(core::exports_dir(), create_failure));
  core::UniqueFd fd{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!fd) return fail(create_failure, std::strerror(errno));
  for (const char* part : parts) {
    auto open_part = [&] {
      return core::open_beneath(fd.get(), part, O_RDONLY | O_DIRECTORY, 0, core::BeneathLinks::kRefused);
    };
    core::Opened next = open_part();
    if (next.error == ENOENT) {
      // Another call may create it meanwhile; an existing folder counts as success.
      if (::mkdirat(fd.get(), part, 0755) != 0 && errno != EEXIST) return fail(create_failure, std::strerror(errno));
      next = open_part();
    }
    if (next.error == ENOTDIR) return fail(create_failure, std::strerror(ENOTDIR));
    if (core::leaves_folder(next.error)) return fail(resolve_failure, "it is a link, which is not followed here");
    if (next.error != 0) return fail(resolve_failure, std::strerror(next.error));
    fd = std::move(next.fd);
  }
  QV_TRY(path, canonical_path(root).context(resolve_failure));
  for (const char* part : parts) path /= part;
  sweep_once(fd.get(), path);
  return HeldFolder{std::move(fd), std::move(path)};
}

bool equal_paths(const fs::path& a, const fs::path& b) { return lies_inside(a, b) && lies_inside(b, a); }

// The containment check for a path that may not exist yet, with the caller's texts.
core::Status check_join(const fs::path& base, const fs::path& joined, const char* resolve_file, const char* no_parent,
                        const char* resolve_parent, const char* escapes) {
  if (entry_exists(joined)) {
    auto canonical = canonical_path(joined).context(resolve_file);
    if (!canonical.ok()) return std::move(canonical).take_error();
    if (lies_inside(*canonical, base)) return {};
    return core::err(escapes);
  }
  if (!joined.has_parent_path()) return core::err(no_parent);
  auto parent = canonical_path(joined.parent_path()).context(resolve_parent);
  if (!parent.ok()) return std::move(parent).take_error();
  if (equal_paths(*parent, base)) return {};
  return core::err(escapes);
}

}  // namespace

std::vector<HeldFolder> existing_playback_folders() {
  std::vector<HeldFolder> out;
  auto root = core::exports_dir();
  if (!root) return out;
  core::UniqueFd root_fd{::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  auto canonical_root = canonical_path(*root);
  if (!root_fd || !canonical_root.ok()) return out;
  for (const char* relative : {"audio/temp", "audio", "vault"}) {
    core::Opened folder =
        core::open_beneath(root_fd.get(), relative, O_RDONLY | O_DIRECTORY, 0, core::BeneathLinks::kRefused);
    if (folder.error == 0) out.push_back(HeldFolder{std::move(folder.fd), *canonical_root / relative});
  }
  return out;
}

core::Result<HeldFolder> hold_exports_dir() {
  return hold_folder({}, "Failed to create exports directory", "Failed to resolve exports directory");
}
core::Result<HeldFolder> hold_audio_exports_dir() {
  return hold_folder({"audio"}, "Failed to create audio exports directory", "Failed to resolve audio exports directory");
}
core::Result<HeldFolder> hold_audio_temp_dir() {
  return hold_folder({"audio", "temp"}, "Failed to create audio temp directory",
                     "Failed to resolve audio temp directory");
}
core::Result<HeldFolder> hold_vault_dir() {
  return hold_folder({"vault"}, "Failed to create vault directory", "Failed to resolve vault directory");
}

core::Result<bool> entry_in(const HeldFolder& folder, const std::string& name) {
  core::Opened entry = core::open_beneath(folder.fd.get(), name, O_PATH);
  if (entry.error == 0) return true;
  if (entry.error == ENOENT) return false;
  if (core::leaves_folder(entry.error)) return core::err("Resolved path escapes intended directory");
  return core::err(fmt::format("Failed to resolve file path: {}", std::strerror(entry.error)));
}

core::Result<fs::path> exports_dir() {
  return ensure_folder(core::exports_dir(), "Failed to create exports directory");
}
core::Result<fs::path> audio_exports_dir() {
  QV_TRY_VOID(hold_audio_exports_dir());
  return *core::exports_dir() / "audio";
}
core::Result<fs::path> audio_temp_dir() {
  QV_TRY_VOID(hold_audio_temp_dir());
  return *core::exports_dir() / "audio" / "temp";
}
core::Result<fs::path> vault_dir() {
  QV_TRY_VOID(hold_vault_dir());
  return *core::exports_dir() / "vault";
}

core::Status validate_bare_file_name(std::string_view name) {
  if (name.empty()) return core::err("Filename cannot be empty");
  const auto invalid = core::err("Invalid filename");
  if (name.find("..") != std::string_view::npos) return invalid;
  if (name.find_first_of("/\\") != std::string_view::npos) return invalid;
  if (std::count(name.begin(), name.end(), '.') > 1) return invalid;
  size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  if (stem.empty() || !std::all_of(stem.begin(), stem.end(), is_name_char)) return invalid;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || !std::all_of(ext.begin(), ext.end(), is_ascii_alnum)) return invalid;
  }
  return {};
}

core::Status validate_id_component(std::string_view value, std::string_view label) {
  if (value.empty()) return core::err(fmt::format("{} cannot be empty", label));
  // ".." and separators are refused by the character rule too; the rule is spelled out as the
  // file-name rule is, so that each refusal has its own reason.
  const auto invalid = core::err(fmt::format("Invalid {}", label));
  if (value.find("..") != std::string_view::npos) return invalid;
  if (value.find_first_of("/\\") != std::string_view::npos) return invalid;
  if (!std::all_of(value.begin(), value.end(), is_name_char)) return invalid;
  return {};
}

namespace {
// The system reads a path up to its first NUL byte: "a.mp3\0.txt" would name a.mp3. Such a path names no file.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }
}  // namespace

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return !holds_nul(path) && fs::exists(path, ec);
}

core::Result<fs::path> canonical_path(const fs::path& path) {
  if (holds_nul(path)) return core::err(std::make_error_code(std::errc::no_such_file_or_directory).message());
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return core::err(ec.message());
  return canonical;
}

bool lies_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

std::string path_text(const fs::path& path) { return core::to_valid_utf8(path.native()); }

core::Status safe_join(const fs::path& base, const fs::path& path) {
  return check_join(base, path, "Failed to resolve file path", "Invalid file path", "Failed to resolve parent directory",
                    "Resolved path escapes intended directory");
}

core::Result<fs::path> ensure_within_dir(const fs::path& base, const fs::path& path) {
  QV_TRY(canonical, canonical_path(path).context("Failed to resolve file path"));
  if (!lies_inside(canonical, base)) return core::err("Resolved path escapes intended directory");
  return canonical;
}

core::Result<fs::path> resolve_export_path(std::string_view filename) {
  QV_TRY_VOID(validate_bare_file_name(filename));
  QV_TRY(root_folder, hold_exports_dir());
  const fs::path& root = root_folder.path;
  fs::path joined = root / fs::path(std::string(filename));
  // Here the file counts as existing when it can be canonicalised (a dangling link is a new file).
  if (auto canonical = canonical_path(joined); canonical.ok()) {
    if (lies_inside(*canonical, root)) return joined;
    return core::err("Resolved path escapes exports directory");
  }
  if (!joined.has_parent_path()) return core::err("Invalid export path");
  QV_TRY(parent, canonical_path(joined.parent_path()).context("Failed to resolve export parent directory"));
  if (!equal_paths(parent, root)) return core::err("Resolved path escapes exports directory");
  return joined;
}

std::string line_file_name(std::string_view session_id, uint32_t line_index) {
  return fmt::format("{}_{}.mp3", session_id, line_index);
}

core::Result<FolderEntry> vault_file(std::string_view filename) {
  QV_TRY_VOID(validate_bare_file_name(filename));
  QV_TRY(vault, hold_vault_dir());
  std::string name(filename);
  QV_TRY(exists, entry_in(vault, name));
  fs::path path = vault.path / name;
  return FolderEntry{std::move(vault), std::move(name), std::move(path), exists};
}

core::Result<fs::path> vault_file_path(std::string_view filename) {
  QV_TRY(entry, vault_file(filename));
  return std::move(entry.path);
}

core::Result<FolderEntry> line_audio_file(std::string_view session_id, uint32_t line_index) {
  // The folder comes first: its failure is reported even for an invalid id.
  QV_TRY(temp, hold_audio_temp_dir());
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  std::string name = line_file_name(session_id, line_index);
  QV_TRY(exists, entry_in(temp, name));
  fs::path path = temp.path / name;
  return FolderEntry{std::move(temp), std::move(name), std::move(path), exists};
}

core::Result<fs::path> line_audio_file_path(std::string_view session_id, uint32_t line_index) {
  QV_TRY(entry, line_audio_file(session_id, line_index));
  return std::move(entry.path);
}

core::Result<fs::path> validate_playback_path(std::string_view file_path) {
  if (file_path.empty()) return core::err("Audio file path cannot be empty");
  QV_TRY(canonical, canonical_path(fs::path(std::string(file_path))).context("Failed to resolve audio file path"));
  // The exports root itself is not among them: text exports are never played. The folders are found
  // with no link on the way, so a link planted for one of them admits nothing.
  QV_TRY(temp, hold_audio_temp_dir());
  QV_TRY(audio, hold_audio_exports_dir());
  QV_TRY(vault, hold_vault_dir());
  for (const HeldFolder* folder : {&temp, &audio, &vault}) {
    if (lies_inside(canonical, folder->path)) return canonical;
  }
  return core::err("Audio file path is outside the allowed directories");
}

}  // namespace commands
