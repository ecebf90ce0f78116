#include "commands/elevenlabs/voice_records.hpp"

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

core::Result<ProxyAlignment> ProxyAlignment::decode(const core::json& v) {
  core::RecordReader r(v, "ProxyAlignment");
  ProxyAlignment a;
  r.field("characters", a.characters);
  r.field("character_start_times_seconds", a.character_start_times_seconds);
  r.field("character_end_times_seconds", a.character_end_times_seconds);
  return r.finish(std::move(a));
}

core::json ProxyAlignment::to_json() const {
  core::json j = core::json::object();
  j["characters"] = characters;
  j["character_start_times_seconds"] = character_start_times_seconds;
  j["character_end_times_seconds"] = character_end_times_seconds;
  return j;
}

core::json LineAudioResult::to_json() const {
  core::json j = core::json::object();
  j["success"] = success;
  j["file_path"] = file_path;
  j["message"] = message;
  if (alignment) j["alignment"] = alignment->to_json();
  return j;
}

}  // namespace commands
