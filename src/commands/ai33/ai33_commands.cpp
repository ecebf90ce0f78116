/*
 * Registers one asynchronous command that reads the speech settings from the call's named
 * arguments, passes them to generate_ai33_audio and returns the finished audio as a JSON array of
 * byte values. Each QV_TRY ends the call with the first argument that fails to read, so no request
 * is sent until every argument has been read.
 */
#include "commands/ai33/ai33_tts.hpp"
#include "commands/registry.hpp"

namespace commands {

void register_ai33_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"generate_voice_ai33", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(text, args.get<std::string>("text"));
                    QV_TRY(voice_id, args.get<std::string>("voiceId"));
                    QV_TRY(public_owner_id, args.get<std::optional<std::string>>("publicOwnerId"));
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(model_id, args.get<std::optional<std::string>>("modelId"));
                    QV_TRY(stability, args.get<std::optional<double>>("stability"));
                    QV_TRY(similarity_boost, args.get<std::optional<double>>("similarityBoost"));
                    QV_TRY(style, args.get<std::optional<double>>("style"));
                    QV_TRY(speed, args.get<std::optional<double>>("speed"));
                    // The braced list fills Ai33Request in declaration order, so authToken lands
                    // in session_token.
                    QV_TRY(audio, generate_ai33_audio({text, voice_id, public_owner_id, auth_token, model_id, stability,
                                                       similarity_boost, style, speed}));
                    // The bytes as numbers, in file order.
                    json bytes = json::array();
                    // Iterating as unsigned char keeps each value in 0..255; a plain char may be
                    // signed and would give negative numbers for bytes above 127.
                    for (unsigned char b : audio) bytes.push_back(b);
                    return bytes;
                  }});
}

}  // namespace commands
