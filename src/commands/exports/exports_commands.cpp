#include "commands/exports/audio_playback.hpp"
#include "commands/exports/export_files.hpp"
#include "commands/registry.hpp"
#include "core/base64.hpp"

namespace commands {

namespace {
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
// A call's answer stays well below the transports' limits; the rest is read file by file.
constexpr size_t kLineFilesBytesPerCall = 32u << 20;

// Paths as bytes: separated by NUL, the one byte no Linux path holds. No bytes, no paths.
std::vector<std::string> split_paths(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> paths;
  if (bytes.empty()) return paths;
  auto from = bytes.begin();
  for (auto at = bytes.begin();; ++at) {
    if (at == bytes.end() || *at == 0) {
      paths.emplace_back(from, at);
      if (at == bytes.end()) break;
      from = at + 1;
    }
  }
  return paths;
}

// Files as bytes: first every file's length (4 bytes, little-endian) in the order asked, the length
// 0xFFFFFFFF for a file left to the fs plugin, then the files' bytes one after another. The page reads
// the lengths first and then each file straight from the answer. No base64 to undo, no JSON to read.
std::vector<uint8_t> pack_line_files(const std::vector<std::optional<std::string>>& files) {
  size_t size = 4 * files.size();
  for (const auto& file : files) size += file ? file->size() : 0;
  std::vector<uint8_t> out;
  out.reserve(size);
  for (const auto& file : files) {
    const uint32_t length = file ? static_cast<uint32_t>(file->size()) : 0xFFFFFFFFu;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));
  }
  for (const auto& file : files)
    if (file) out.insert(out.end(), file->begin(), file->end());
  return out;
}
}  // namespace

void register_exports_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"get_line_audio_path", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(line_index, args.get<uint32_t>("lineIndex"));
                    QV_TRY(path, get_line_audio_path(session_id, line_index));
                    return optional_text(path);
                  }});
  // Many line files in one call, as base64 (a third of the size of an array of numbers); null for a
  // file the page reads through the fs plugin instead. Paths given as bytes (a bytes call) are answered
  // with bytes, see pack_line_files.
  rows.push_back({"read_line_audio_files", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    if (auto it = call.args.find("paths"); it != call.args.end() && it->is_binary())
                      return json::binary(pack_line_files(read_line_audio_files(split_paths(it->get_binary()), kLineFilesBytesPerCall)));
                    QV_TRY(paths, CommandArgs(call).get<std::vector<std::string>>("paths"));
                    json out = json::array();
                    for (auto& bytes : read_line_audio_files(paths, kLineFilesBytesPerCall))
                      out.push_back(bytes ? json(core::base64_encode(*bytes)) : json(nullptr));
                    return out;
                  }});
  rows.push_back({"clear_session_audio", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(session_id, CommandArgs(call).get<std::string>("sessionId"));
                    QV_TRY_VOID(clear_session_audio(session_id));
                    return json(nullptr);
                  }});
  rows.push_back({"export_full_audio", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(line_count, args.get<uint32_t>("lineCount"));
                    QV_TRY(result, export_full_audio(session_id, line_count));
                    return result.to_json();
                  }});
  rows.push_back({"export_audio_to_vault", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(line_count, args.get<uint32_t>("lineCount"));
                    QV_TRY(vault_id, args.get<int64_t>("vaultId"));
                    QV_TRY(result, export_audio_to_vault(session_id, line_count, vault_id));
                    return result.to_json();
                  }});
  rows.push_back({"get_vault_audio_path", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(filename, CommandArgs(call).get<std::string>("filename"));
                    QV_TRY(path, get_vault_audio_path(filename));
                    return optional_text(path);
                  }});
  rows.push_back({"delete_vault_audio", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(filename, CommandArgs(call).get<std::string>("filename"));
                    QV_TRY_VOID(delete_vault_audio(filename));
                    return json(nullptr);
                  }});
  rows.push_back({"export_file", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(content, args.get<std::string>("content"));
                    QV_TRY(filename, args.get<std::string>("filename"));
                    QV_TRY(result, export_file(content, filename));
                    return result.to_json();
                  }});
  rows.push_back({"get_exports_path", CommandMode::Async, [](const CommandCall&) -> core::Result<json> {
                    QV_TRY(path, get_exports_path());
                    return json(path);
                  }});
  rows.push_back({"play_audio_file", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(file_path, CommandArgs(call).get<std::string>("filePath"));
                    QV_TRY_VOID(play_audio_file(file_path));
                    return json(nullptr);
                  }});
  rows.push_back({"stop_audio", CommandMode::Async, [](const CommandCall&) -> core::Result<json> {
                    stop_audio();
                    return json(nullptr);
                  }});
}

}  // namespace commands
