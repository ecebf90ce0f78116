#pragma once
// One script line turned into speech and stored as that line's MP3 file of its voice session: through
// the ElevenLabs relay (one request, maybe with per-character timings), or, for voices of the shared
// library (those that come with a public owner id), through the Ai33 task relay.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/elevenlabs/voice_settings.hpp"
#include "commands/exports/line_audio_records.hpp"
#include "core/clock.hpp"

namespace commands {

struct LineSpeechRequest {
  std::string auth_token;
  std::string voice_id;
  std::string text;
  uint32_t line_index = 0;
  std::string session_id;
  std::optional<VoiceSettings> voice_settings;  // absent: the defaults
  std::optional<std::string> public_owner_id;   // present (even empty): the Ai33 route
};

// The ElevenLabs relay's body: members in ascending byte order of their names, compact.
std::string elevenlabs_tts_body(const std::string& text, const std::string& voice_id, const VoiceSettings& settings);

core::Result<LineAudioResult> generate_line_audio(const LineSpeechRequest& request,
                                                  const core::Clock& clock = core::system_clock());

}  // namespace commands
