/*
 * Turns the line-audio records into JSON and back: decode reads the three timing arrays of a
 * ProxyAlignment under the same keys to_json writes, and a LineAudioResult is only written,
 * nesting its alignment's own JSON.
 */
#include "commands/exports/line_audio_records.hpp"

namespace commands {

core::Result<ProxyAlignment> ProxyAlignment::decode(const core::json& v) {
  core::RecordReader r(v, "ProxyAlignment");
  ProxyAlignment a;
  r.field("characters", a.characters);
  r.field("character_start_times_seconds", a.character_start_times_seconds);
  r.field("character_end_times_seconds", a.character_end_times_seconds);
  // Each field has been read by now; finish answers the record or the reader's error.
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
