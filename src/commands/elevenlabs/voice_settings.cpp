/*
 * Reads a voice settings object through a RecordReader, one field per member, and returns the
 * settings or the reader's failure.
 */
#include "commands/elevenlabs/voice_settings.hpp"

namespace commands {

core::Result<VoiceSettings> VoiceSettings::decode(const core::json& v) {
  core::RecordReader r(v, "VoiceSettings");
  VoiceSettings s;
  r.field("model_id", s.model_id);
  r.field("stability", s.stability);
  r.field("similarity_boost", s.similarity_boost);
  r.field("style", s.style);
  r.field("use_speaker_boost", s.use_speaker_boost);
  r.field("speed", s.speed);
  return r.finish(std::move(s));
}

}  // namespace commands
