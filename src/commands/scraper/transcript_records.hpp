#pragma once
// The records of a scraped video and of a bulk request, written as JSON objects with their fields
// in the order declared here.
#include "core/json.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_answer.hpp"

namespace commands {

// The members every transcript record starts with, in this order.
inline core::json transcript_json(const std::string& video_id, const std::string& title, const std::string& text,
                                   uint64_t word_count) {
  core::json j = core::json::object();
  j["video_id"] = video_id;
  j["title"] = title;
  j["text"] = text;
  j["word_count"] = word_count;
  return j;
}

struct TranscriptSegment {
  double start = 0;     // seconds
  double duration = 0;  // seconds; may be 0 or negative
  std::string text;

  core::json to_json() const {
    core::json j = core::json::object();
    j["start"] = start;
    j["duration"] = duration;
    j["text"] = text;
    return j;
  }
};

struct TranscriptResult {
  std::string video_id;
  std::string title;
  std::string text;
  uint64_t word_count = 0;
  std::vector<TranscriptSegment> segments;

  core::json to_json() const {
    core::json j = transcript_json(video_id, title, text, word_count);
    j["segments"] = core::to_json_array(segments);
    return j;
  }
};

struct TranscriptFailure {
  std::string video_id;
  std::string error;

  core::json to_json() const {
    core::json j = core::json::object();
    j["video_id"] = video_id;
    j["error"] = error;
    return j;
  }
};

}  // namespace commands
