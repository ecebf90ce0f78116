#pragma once
// Records of line audio that cross the IPC boundary: the per-character timings of the spoken text, and
// the result of generating (or exporting) audio. Answers are written with their members in the order
// declared here.
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"

namespace commands {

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
