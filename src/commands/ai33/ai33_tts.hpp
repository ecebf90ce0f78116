#pragma once
// Speech through the Ai33 task relay of the maker's backend: create a task, ask for its state every
// 300 ms until it is done (at most 60 s from its creation), then fetch the finished MP3 from the
// address the task names.
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace commands {

struct Ai33Request {
  std::string text;
  std::string voice_id;
  std::optional<std::string> public_owner_id;  // sent only when present (an empty one too)
  std::string session_token;
  std::optional<std::string> model_id;          // default "eleven_multilingual_v2"
  std::optional<double> stability;              // default 0.5
  std::optional<double> similarity_boost;       // default 0.75
  std::optional<double> style;                  // left out when absent
  std::optional<double> speed;                  // left out when absent
};

// The creation body: members in ascending byte order of their names, compact.
std::string ai33_create_body(const Ai33Request& request);

// The audio bytes, or the error text. `clock` paces the polling and measures the time limit.
core::Result<std::string> generate_ai33_audio(const Ai33Request& request, const core::Clock& clock = core::system_clock());

inline constexpr const char* kAi33ServiceName = "Ai33";

}  // namespace commands
