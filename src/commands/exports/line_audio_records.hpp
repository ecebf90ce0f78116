#pragma once
// Records of line speech that cross the IPC boundary: the voice settings of a line, the per-character
// timings of the spoken text, and the result of generating (or exporting) audio. Answers are written
// with their members in the order declared here.
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"

namespace commands {

struct VoiceSettings {
  std::string model_id = "eleven_multilingual_v2";
  double stability = 0.5;
  double similarity_boost = 0.75;
  double style = 0.0;
  bool use_speaker_boost = true;
  double speed = 1.1;

  // All six members are required when the object is given.
  static core::Result<VoiceSettings> decode(const core::json& v);
};

struct ProxyAlignment {
  std::vector<std::string> characters;
  std::vector<double> character_start_times_seconds;
  std::vector<double> character_end_times_seconds;

  static core::Result<ProxyAlignment> decode(const core::json& v);
  core::json to_json() const;
};

struct LineAudioResult {
  bool success = true;
  std::string file_path;
  std::string message;
  std::optional<ProxyAlignment> alignment;  // left out of the JSON when absent

  core::json to_json() const;
};

}  // namespace commands
