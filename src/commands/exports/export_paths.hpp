#pragma once
// The export folder tree and its name rules. Every file the voice commands write or read lives under
// the exports root (core::exports_dir()): "audio" (voice-over exports), "audio/temp" (one file per
// script line, all sessions side by side) and "vault". Names handed in by a caller are validated here,
// and every resolved path is checked to stay inside its folder, links followed.
//
// Two path forms: the plain form (built from the root and the names, as configured) and the canonical
// form (realpath: absolute, links resolved; it exists). Containment compares canonical paths component
// by component, never as text.
//
// The root is wherever the user put it (it may be a link). Below it the program's folders are found
// with no link on the way, and files are written, read and deleted through a folder held open by its
// descriptor: a link planted in the tree never takes an operation out of it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/beneath.hpp"
#include "core/result.hpp"

namespace commands {

namespace fs = std::filesystem;

// A folder of the tree, ensured and held open; `path` is its canonical form.
struct HeldFolder {
  core::UniqueFd fd;
  fs::path path;
};
core::Result<HeldFolder> hold_exports_dir();
core::Result<HeldFolder> hold_audio_exports_dir();
core::Result<HeldFolder> hold_audio_temp_dir();
core::Result<HeldFolder> hold_vault_dir();

// Whether `name` (a bare name) names an entry in `folder`. Error "Resolved path escapes intended
// directory" when it is a link that leads out of the folder, else the system's text.
core::Result<bool> entry_in(const HeldFolder& folder, const std::string& name);

// Each ensures its folder (with missing parents) and answers its plain path.
core::Result<fs::path> exports_dir();
core::Result<fs::path> audio_exports_dir();
core::Result<fs::path> audio_temp_dir();
core::Result<fs::path> vault_dir();

// Checks that need no file system.
core::Status validate_bare_file_name(std::string_view name);
core::Status validate_id_component(std::string_view value, std::string_view label);

// Whether a file-system entry exists at `path` (links followed).
bool entry_exists(const fs::path& path);
// The canonical form of an existing path; the error is the system's text.
core::Result<fs::path> canonical_path(const fs::path& path);
// True when `path`'s components begin with all of `dir`'s (a path lies inside itself).
bool lies_inside(const fs::path& path, const fs::path& dir);
// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const fs::path& path);

// `path` was built by joining a name to the canonical folder `base`: an existing path must resolve
// inside `base`, a new one must have `base` itself as its parent.
core::Status safe_join(const fs::path& base, const fs::path& path);
// The canonical form of the existing `path`, which must lie inside the canonical folder `base`.
core::Result<fs::path> ensure_within_dir(const fs::path& base, const fs::path& path);

// The canonical exports root joined with a bare file name.
core::Result<fs::path> resolve_export_path(std::string_view filename);
// The canonical vault folder joined with a bare file name.
core::Result<fs::path> vault_file_path(std::string_view filename);
// The canonical audio temp folder joined with "{sessionId}_{lineIndex}.mp3".
core::Result<fs::path> line_audio_file_path(std::string_view session_id, uint32_t line_index);

// An entry of a held folder, checked as vault_file_path and line_audio_file_path check it: its folder,
// its name, the canonical folder joined with the name, and whether an entry of that name exists.
struct FolderEntry {
  HeldFolder folder;
  std::string name;
  fs::path path;
  bool exists = false;
};
core::Result<FolderEntry> vault_file(std::string_view filename);
core::Result<FolderEntry> line_audio_file(std::string_view session_id, uint32_t line_index);
// "{sessionId}_{lineIndex}.mp3"
std::string line_file_name(std::string_view session_id, uint32_t line_index);
// Those of the audio temp, audio exports and vault folders that exist, found with no link on the way;
// nothing is created or removed.
std::vector<HeldFolder> existing_playback_folders();
// The canonical path of an existing file inside the audio temp, audio exports or vault folder.
core::Result<fs::path> validate_playback_path(std::string_view file_path);

inline constexpr const char* kSessionIdLabel = "session ID";

}  // namespace commands
