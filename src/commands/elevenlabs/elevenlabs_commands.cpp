/*
 * Registers four voice commands as async rows. Each command reads its named arguments from the
 * call and passes them to the line-speech or voice-catalogue functions. It answers with their
 * result as JSON: the line's audio result, a voice list, or a single voice.
 */
#include "commands/elevenlabs/line_speech.hpp"
#include "commands/elevenlabs/voice_catalogue.hpp"
#include "commands/registry.hpp"
#include "core/json_answer.hpp"

namespace commands {

void register_elevenlabs_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"generate_line_audio", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(voice_id, args.get<std::string>("voiceId"));
                    QV_TRY(text, args.get<std::string>("text"));
                    // The index must read as an unsigned 32-bit number; a negative or fractional
                    // value fails here.
                    QV_TRY(line_index, args.get<uint32_t>("lineIndex"));
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    // Both of these may be absent: without settings the defaults are used, and
                    // without an owner id the line goes to the ElevenLabs route.
                    QV_TRY(voice_settings, args.get<std::optional<VoiceSettings>>("voiceSettings"));
                    QV_TRY(public_owner_id, args.get<std::optional<std::string>>("publicOwnerId"));
                    // The values fill LineSpeechRequest by position, so they must follow its
                    // member order; the default clock is used.
                    QV_TRY(result, generate_line_audio({auth_token, voice_id, text, line_index, session_id,
                                                        voice_settings, public_owner_id}));
                    return result.to_json();
                  }});
  rows.push_back({"get_elevenlabs_voices", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    // This command and get_elevenlabs_voice name their token `sessionToken`, while
                    // the other two take `authToken`.
                    QV_TRY(token, CommandArgs(call).get<std::string>("sessionToken"));
                    QV_TRY(voices, get_elevenlabs_voices(token));
                    return core::to_json_array(voices);
                  }});
  rows.push_back({"get_elevenlabs_voice", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(token, args.get<std::string>("sessionToken"));
                    QV_TRY(voice_id, args.get<std::string>("voiceId"));
                    QV_TRY(voice, get_elevenlabs_voice(token, voice_id));
                    return voice.to_json();
                  }});
  rows.push_back({"fetch_shared_voices", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(token, args.get<std::string>("authToken"));
                    // Paging and search are passed on empty when absent; the defaults are left to
                    // fetch_shared_voices.
                    QV_TRY(page, args.get<std::optional<uint32_t>>("page"));
                    QV_TRY(page_size, args.get<std::optional<uint32_t>>("pageSize"));
                    QV_TRY(search, args.get<std::optional<std::string>>("search"));
                    QV_TRY(voices, fetch_shared_voices(token, page, page_size, search));
                    return core::to_json_array(voices);
                  }});
}

}  // namespace commands
