#include "commands/exports/export_files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands/exports/export_paths.hpp"
#include "core/file_replacement.hpp"
#include "core/paths.hpp"

namespace commands {

namespace {

core::Result<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::err(std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return core::err(std::strerror(errno));
  return bytes;
}

core::Status in_context(core::Status s, const char* context) {
  if (s.ok()) return s;
  return core::err(fmt::format("{}: {}", context, s.error()));
}

// "%Y%m%d_%H%M%S" of the local clock.
std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

// The two exports: every line file checked, then joined in index order into `name` inside `folder`.
// The output is written beside its target and renamed into place, so a failed export never leaves a
// partial file where a good one stood. The list grows with the files found, never with the caller's
// count (which may be four billion).
core::Result<fs::path> join_line_files(std::string_view session_id, uint32_t line_count, const fs::path& folder,
                                       const std::string& name) {
  std::vector<fs::path> lines;
  for (uint32_t i = 0; i < line_count; ++i) {
    QV_TRY(path, line_audio_file_path(session_id, i));
    if (!entry_exists(path)) return core::err(fmt::format("Missing audio for line {}. Please generate all lines first.", i));
    lines.push_back(std::move(path));
  }
  if (line_count == 0) return core::err("No audio files to export");
  fs::path output = folder / name;
  QV_TRY_VOID(safe_join(folder, output));
  QV_TRY(out, core::FileReplacement::create(output).context("Failed to create output file"));
  for (const auto& line : lines) {
    QV_TRY(bytes, read_whole_file(line).context("Failed to read audio file"));
    QV_TRY_VOID(in_context(out.write(bytes), "Failed to write to output file"));
  }
  QV_TRY_VOID(in_context(out.commit(), "Failed to write to output file"));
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
  QV_TRY(path, line_audio_file_path(session_id, line_index));
  if (!entry_exists(path)) return std::optional<std::string>{};
  QV_TRY(temp, audio_temp_dir());
  QV_TRY(canonical_temp, canonical_path(temp).context("Failed to resolve audio temp directory"));
  QV_TRY(canonical, ensure_within_dir(canonical_temp, path));
  return std::optional<std::string>{path_text(canonical)};
}

core::Status clear_session_audio(std::string_view session_id) {
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  auto root = core::exports_dir();
  if (!root) return {};
  const fs::path temp = *root / "audio" / "temp";  // plain form: neither created nor resolved here
  if (!entry_exists(temp)) return {};
  std::error_code ec;
  fs::directory_iterator it(temp, ec);
  if (ec) return core::err(fmt::format("Failed to read cache directory: {}", ec.message()));
  const std::string prefix = std::string(session_id) + "_";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // unlink never removes a folder; a failed deletion is passed over.
    if (name.rfind(prefix, 0) == 0) (void)::unlink(it->path().c_str());
  }
  return {};
}

core::Result<LineAudioResult> export_full_audio(std::string_view session_id, uint32_t line_count) {
  QV_TRY_VOID(validate_id_component(session_id, kSessionIdLabel));
  QV_TRY(audio, audio_exports_dir());
  QV_TRY(folder, canonical_path(audio).context("Failed to resolve audio exports directory"));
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
  QV_TRY(vault, vault_dir());
  QV_TRY(folder, canonical_path(vault).context("Failed to resolve vault directory"));
  const std::string name = fmt::format("vault_{}.mp3", vault_id);
  QV_TRY(output, join_line_files(session_id, line_count, folder, name));
  (void)output;
  LineAudioResult r;
  r.file_path = name;
  r.message = fmt::format("Exported {} lines to vault", line_count);
  return r;
}

core::Result<std::optional<std::string>> get_vault_audio_path(std::string_view filename) {
  QV_TRY(path, vault_file_path(filename));
  if (!entry_exists(path)) return std::optional<std::string>{};
  QV_TRY(vault, vault_dir());
  QV_TRY(folder, canonical_path(vault).context("Failed to resolve vault directory"));
  QV_TRY(canonical, ensure_within_dir(folder, path));
  return std::optional<std::string>{path_text(canonical)};
}

core::Status delete_vault_audio(std::string_view filename) {
  QV_TRY(vault, vault_dir());
  QV_TRY(folder, canonical_path(vault).context("Failed to resolve vault directory"));
  QV_TRY(path, vault_file_path(filename));
  if (!entry_exists(path)) return {};
  QV_TRY(canonical, ensure_within_dir(folder, path));
  std::error_code ec;
  fs::remove(canonical, ec);
  if (ec) return core::err(fmt::format("Failed to delete vault audio: {}", ec.message()));
  return {};
}

core::Result<ExportFileResult> export_file(std::string_view content, std::string_view filename) {
  QV_TRY(path, resolve_export_path(filename));
  QV_TRY(out, core::FileReplacement::create(path).context("Failed to write file"));
  QV_TRY_VOID(in_context(out.write(content), "Failed to write file"));
  QV_TRY_VOID(in_context(out.commit(), "Failed to write file"));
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
