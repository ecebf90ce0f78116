#include "commands/exports/export_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "commands/exports/export_paths.hpp"
#include "core/fd_io.hpp"
#include "core/file_replacement.hpp"
#include "core/paths.hpp"

namespace commands {

namespace {

// "%Y%m%d_%H%M%S" of the local clock.
std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

// A file of a held folder, opened for reading beneath it, and only when it is a regular file: a pipe or a device put in a line file's place is refused without being waited on.
core::Result<core::UniqueFd> open_regular_file(const HeldFolder& folder, const std::string& name,
                                               core::BeneathLinks links) {
  core::Opened file = core::open_beneath(folder.fd.get(), name, O_RDONLY | O_NONBLOCK, 0, links);
  if (file.error != 0)
    return core::err(core::leaves_folder(file.error) ? "Resolved path escapes intended directory" : std::strerror(file.error));
  QV_TRY_VOID(core::regular_file_size(file.fd.get()));
  return std::move(file.fd);
}

// Appends the line file `name` of the held temp folder to `out`, a piece at a time: a line file of
// any size costs one piece of memory.
core::Status append_line_file(const HeldFolder& temp, const std::string& name, core::FileReplacement& out) {
  constexpr size_t kPiece = size_t{1} << 20;
  QV_TRY(file, open_regular_file(temp, name, core::BeneathLinks::kStayBeneath).context("Failed to read audio file"));
  for (;;) {
    QV_TRY(piece, core::read_up_to(file.get(), kPiece).context("Failed to read audio file"));
    if (piece.empty()) return {};
    QV_TRY_VOID(out.write(piece).context("Failed to write to output file"));
  }
}

// The two exports: every line file checked, then joined in index order into `name` inside `folder`.
// The output is written beside its target and renamed into place, so a failed export never leaves a
// partial file where a good one stood. The list grows with the files found, never with the caller's
// count (which may be four billion).
core::Result<fs::path> join_line_files(std::string_view session_id, uint32_t line_count, const HeldFolder& folder,
                                       const std::string& name) {
  QV_TRY(temp, hold_audio_temp_dir());
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < line_count; ++i) {
    std::string line = line_file_name(session_id, i);
    QV_TRY(exists, entry_in(temp, line));
    if (!exists) return core::err(fmt::format("Missing audio for line {}. Please generate all lines first.", i));
    lines.push_back(std::move(line));
  }
  if (line_count == 0) return core::err("No audio files to export");
  fs::path output = folder.path / name;
  QV_TRY_VOID(safe_join(folder.path, output));
  QV_TRY_VOID(entry_in(folder, name));
  QV_TRY(out, core::FileReplacement::create_in(folder.fd.get(), name).context("Failed to create output file"));
  for (const auto& line : lines) QV_TRY_VOID(append_line_file(temp, line, out));
  QV_TRY_VOID(out.commit().context("Failed to write to output file"));
  return output;
}

}  // namespace

core::json ExportFileResult::to_json() const {
  core::json j = core::json::object();
  j["success"] = success;
  j["file_path"] = file_path;
  j["message"] = message;
  return j;
}

core::Result<std::optional<std::string>> get_line_audio_path(std::string_view session_id, uint32_t line_index) {
  QV_TRY(line, line_audio_file(session_id, line_index));
  if (!line.exists) return std::optional<std::string>{};
  QV_TRY(canonical, ensure_within_dir(line.folder.path, line.path));
  return std::optional<std::string>{path_text(canonical)};
}

core::Status clear_session_audio(std::string_view session_id) {
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  auto root = core::exports_dir();
  if (!root) return {};
  // Neither created nor resolved here; found beneath the root with no link on the way, and its
  // entries deleted through it, so a link planted for the folder never leads the deletions elsewhere.
  core::UniqueFd root_fd{::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!root_fd) return {};
  core::Opened temp =
      core::open_beneath(root_fd.get(), "audio/temp", O_RDONLY | O_DIRECTORY, 0, core::BeneathLinks::kRefused);
  if (temp.error == ENOENT) return {};
  if (temp.error != 0)
    return core::err(fmt::format("Failed to read cache directory: {}", core::leaves_folder(temp.error)
                                                                           ? "it is a link, which is not followed here"
                                                                           : std::strerror(temp.error)));
  int listing = ::fcntl(temp.fd.get(), F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    int e = errno;
    if (listing >= 0) ::close(listing);
    return core::err(fmt::format("Failed to read cache directory: {}", std::strerror(e)));
  }
  const std::string prefix = std::string(session_id) + "_";
  while (dirent* entry = ::readdir(dir)) {
    // unlinkat without AT_REMOVEDIR never removes a folder, and removes a link itself, never its
    // target; a failed deletion is passed over.
    if (std::string_view(entry->d_name).rfind(prefix, 0) == 0) (void)::unlinkat(temp.fd.get(), entry->d_name, 0);
  }
  ::closedir(dir);
  return {};
}

std::vector<std::optional<std::string>> read_line_audio_files(const std::vector<std::string>& paths,
                                                               size_t max_bytes) {
  std::vector<std::optional<std::string>> out(paths.size());
  const std::vector<HeldFolder> folders = existing_playback_folders();
  size_t total = 0;
  for (size_t i = 0; i < paths.size() && total < max_bytes; ++i) {
    if (paths[i].empty()) continue;
    auto canonical = canonical_path(fs::path(paths[i]));
    if (!canonical.ok()) continue;
    for (const HeldFolder& folder : folders) {
      if (!lies_inside(*canonical, folder.path)) continue;
      // Opened beneath the folder, links refused: a link swapped in after the check leads nowhere.
      // A file past what is left of the call's bytes is refused on its size, before it is read.
      auto file = open_regular_file(folder, canonical->lexically_relative(folder.path).string(),
                                    core::BeneathLinks::kRefused);
      if (!file.ok()) break;
      auto bytes = core::read_regular_file(file->get(), max_bytes - total);
      if (!bytes.ok()) break;
      total += bytes->size();
      out[i] = std::move(*bytes);
      break;
    }
  }
  return out;
}

core::Result<LineAudioResult> export_full_audio(std::string_view session_id, uint32_t line_count) {
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  QV_TRY(folder, hold_audio_exports_dir());
  QV_TRY(output,
         join_line_files(session_id, line_count, folder, fmt::format("voice_{}_{}.mp3", session_id, local_timestamp())));
  LineAudioResult r;
  r.file_path = path_text(output);
  r.message = fmt::format("Exported {} lines to {}", line_count, r.file_path);
  return r;
}

core::Result<LineAudioResult> export_audio_to_vault(std::string_view session_id, uint32_t line_count,
                                                    int64_t vault_id) {
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  QV_TRY(folder, hold_vault_dir());
  const std::string name = fmt::format("vault_{}.mp3", vault_id);
  QV_TRY(output, join_line_files(session_id, line_count, folder, name));
  (void)output;
  LineAudioResult r;
  r.file_path = name;
  r.message = fmt::format("Exported {} lines to vault", line_count);
  return r;
}

core::Result<std::optional<std::string>> get_vault_audio_path(std::string_view filename) {
  QV_TRY(entry, vault_file(filename));
  if (!entry.exists) return std::optional<std::string>{};
  QV_TRY(canonical, ensure_within_dir(entry.folder.path, entry.path));
  return std::optional<std::string>{path_text(canonical)};
}

core::Status delete_vault_audio(std::string_view filename) {
  QV_TRY_VOID(hold_vault_dir());
  QV_TRY(entry, vault_file(filename));
  if (!entry.exists) return {};
  QV_TRY_VOID(ensure_within_dir(entry.folder.path, entry.path));
  // The entry of that name in the held folder: never a file elsewhere, whatever the path leads to now.
  if (::unlinkat(entry.folder.fd.get(), entry.name.c_str(), 0) != 0 && errno != ENOENT)
    return core::err(fmt::format("Failed to delete vault audio: {}", std::strerror(errno)));
  return {};
}

core::Result<ExportFileResult> export_file(std::string_view content, std::string_view filename) {
  QV_TRY(path, resolve_export_path(filename));
  QV_TRY(out, core::FileReplacement::create(path).context("Failed to write file"));
  QV_TRY_VOID(out.write(content).context("Failed to write file"));
  QV_TRY_VOID(out.commit().context("Failed to write file"));
  ExportFileResult r;
  r.file_path = path_text(path);
  r.message = fmt::format("Successfully exported to {}", r.file_path);
  return r;
}

core::Result<std::string> get_exports_path() {
  QV_TRY(root, exports_dir());
  return path_text(root);
}

}  // namespace commands
