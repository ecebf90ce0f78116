#include "commands/mp3/mp3_encoder.hpp"
#include "commands/registry.hpp"

#include <fmt/format.h>

namespace commands {

namespace {
// One piece of an encoding in pieces: its first sample frame `at` and its samples `pcm`, as bytes.
core::Status append_piece(const CommandCall& call, uint64_t id) {
  auto it = call.args.find("pcm");
  if (it == call.args.end() || !it->is_binary())
    return core::err(fmt::format("invalid args `pcm` for command `{}`: the samples must be given as bytes", call.name));
  QV_TRY(at, CommandArgs(call).get<uint64_t>("at"));
  return mp3_session_append(id, at, it->get_binary());
}
}  // namespace

void register_mp3_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"encode_mp3", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    // The samples as raw bytes are answered with the file's bytes, base64 text with base64 text.
                    if (auto it = call.args.find("pcm"); it != call.args.end() && it->is_binary()) {
                      QV_TRY(mp3, encode_mp3_bytes(it->get_binary()));
                      return json::binary(std::vector<uint8_t>(mp3.begin(), mp3.end()));
                    }
                    QV_TRY(pcm, CommandArgs(call).get<std::string>("pcm"));
                    QV_TRY(mp3, encode_mp3_base64(pcm));
                    return json(std::move(mp3));
                  }});
  // The same file made while the page still mixes: see mp3_session_start.
  rows.push_back({"encode_mp3_start", CommandMode::Immediate, [](const CommandCall&) -> core::Result<json> {
                    QV_TRY(id, mp3_session_start());
                    return json{{"session", id}};
                  }});
  rows.push_back({"encode_mp3_append", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(id, CommandArgs(call).get<uint64_t>("session"));
                    QV_TRY_VOID(append_piece(call, id));
                    return json(nullptr);
                  }});
  rows.push_back({"encode_mp3_finish", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    // The last piece may come with it (a bytes call answers bytes, and needs bytes to carry).
                    QV_TRY(id, CommandArgs(call).get<uint64_t>("session"));
                    if (call.args.contains("pcm")) QV_TRY_VOID(append_piece(call, id));
                    QV_TRY(mp3, mp3_session_finish(id));
                    return json::binary(std::vector<uint8_t>(mp3.begin(), mp3.end()));
                  }});
  rows.push_back({"encode_mp3_cancel", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(id, CommandArgs(call).get<uint64_t>("session"));
                    QV_TRY_VOID(mp3_session_cancel(id));
                    return json(nullptr);
                  }});
}

}  // namespace commands
