#pragma once
// The files of voice production: a session's line files (find one, delete all of a session), the two
// exports that join a session's line files into one MP3 (a voice-over export and a vault file), the
// vault's audio files, a plain text export, and the exports root itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/exports/line_audio_records.hpp"
#include "core/result.hpp"

namespace commands {

struct ExportFileResult {
  bool success = true;
  std::string file_path;
  std::string message;

  core::json to_json() const;
};

// The canonical path of the session's line file, or nothing when it does not exist.
core::Result<std::optional<std::string>> get_line_audio_path(std::string_view session_id, uint32_t line_index);
// Deletes every file of the audio temp folder whose name begins with "{sessionId}_".
core::Status clear_session_audio(std::string_view session_id);
// Joins the line files 0..lineCount-1 byte for byte into "audio/voice_{sessionId}_{timestamp}.mp3".
core::Result<LineAudioResult> export_full_audio(std::string_view session_id, uint32_t line_count);
// The same join into "vault/vault_{vaultId}.mp3", replacing an earlier one.
core::Result<LineAudioResult> export_audio_to_vault(std::string_view session_id, uint32_t line_count,
                                                    int64_t vault_id);
core::Result<std::optional<std::string>> get_vault_audio_path(std::string_view filename);
core::Status delete_vault_audio(std::string_view filename);
// The bytes of each of `paths` that is a regular file inside the audio temp, audio exports or vault
// folder (as playback admits it), read beneath its folder; nothing for any other path and for a file
// that cannot be read, which the caller then reads the ordinary way (with that way's scope and error
// texts). Files after the first `max_bytes` in all answer nothing too. No folder is created.
std::vector<std::optional<std::string>> read_line_audio_files(const std::vector<std::string>& paths,
                                                               size_t max_bytes);
core::Result<ExportFileResult> export_file(std::string_view content, std::string_view filename);
core::Result<std::string> get_exports_path();

}  // namespace commands
