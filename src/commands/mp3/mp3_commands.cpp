#include "commands/mp3/mp3_encoder.hpp"
#include "commands/registry.hpp"

namespace commands {

void register_mp3_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"encode_mp3", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(pcm, CommandArgs(call).get<std::string>("pcm"));
                    QV_TRY(mp3, encode_mp3_base64(pcm));
                    return json(std::move(mp3));
                  }});
}

}  // namespace commands
