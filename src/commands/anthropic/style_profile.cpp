#include "commands/anthropic/style_profile.hpp"

#include <fmt/format.h>

#include "commands/anthropic/claude_prompts.hpp"

namespace commands::anthropic {

std::string format_profile_scripts(const std::vector<std::string>& scripts) {
  std::string out;
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += fmt::format("Script {}:\n{}", i + 1, scripts[i]);
  }
  return out;
}

core::Result<std::string> generate_style_profile(std::string_view session_token, const std::vector<std::string>& scripts,
                                                 const ClaudeCallOptions& options) {
  ClaudeChatRequest request{.max_tokens = 4096,
                            .messages = {{"user", format_profile_scripts(scripts)}},
                            .system = std::string(STYLE_PROFILE_PROMPT)};
  // Not cleaned and not checked: a fenced or non-JSON profile reaches the page as Claude wrote it.
  return send_claude_chat(session_token, request, options);
}

}  // namespace commands::anthropic
