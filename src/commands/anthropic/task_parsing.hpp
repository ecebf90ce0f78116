#pragma once
// Free text to to-do tasks through Claude: the whole reply must be a JSON array of tasks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/anthropic/claude_chat.hpp"

namespace commands::anthropic {

struct ParsedTask {
  std::string title;
  std::optional<std::string> description;
  std::string type;  // "today" or "ongoing" as asked; any text is taken
  static core::Result<ParsedTask> decode(const core::json& v);
  core::json to_json() const;  // title, description (null when absent), type
};

// The whole reply read strictly as an array of tasks (white space around it only).
// Error: "Failed to parse tasks JSON: {fault}. Response was: {reply}".
core::Result<std::vector<ParsedTask>> parse_tasks_reply(std::string_view reply);

core::Result<std::vector<ParsedTask>> parse_tasks_with_claude(std::string_view session_token, std::string_view user_input,
                                                              const ClaudeCallOptions& options = {});

}  // namespace commands::anthropic
