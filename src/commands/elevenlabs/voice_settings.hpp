#pragma once
// The voice settings of a line, as the page sends them with a speech request.
#include <string>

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

}  // namespace commands
