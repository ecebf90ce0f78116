#include "commands/mp3/mp3_encoder.hpp"
#include "commands/registry.hpp"

namespace commands {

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
}

}  // namespace commands
