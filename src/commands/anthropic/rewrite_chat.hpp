#pragma once
// The two chat-style commands: the rewrite chat of the Scripts page (its system prompt built from the
// category, its saved rules and an optional style profile) and the general chat of the application.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/anthropic/claude_chat.hpp"

namespace commands::anthropic {

// "1. A\n2. B": each rule numbered from 1, unchanged (a rule that begins with its own number is
// numbered again).
std::string format_numbered_rules(const std::vector<std::string>& rules);

// The rewrite system prompt: the plain template without a profile, the profile template with one
// (an empty profile too); the rules block only when there are rules. Values go in verbatim.
std::string rewrite_system_prompt(std::string_view category_name, const std::vector<std::string>& rules,
                                  const std::optional<std::string>& json_profile);

core::Result<std::string> rewrite_with_claude(std::string_view session_token, const std::vector<ChatMessage>& messages,
                                              const std::vector<std::string>& rules, std::string_view category_name,
                                              const std::optional<std::string>& json_profile,
                                              const ClaudeCallOptions& options = {});

// `system_prompt` absent: DEFAULT_ASSISTANT_PROMPT; present (empty too): sent as it is.
core::Result<std::string> chat_with_claude(std::string_view session_token, const std::vector<ChatMessage>& messages,
                                           const std::optional<std::string>& system_prompt,
                                           const ClaudeCallOptions& options = {});

}  // namespace commands::anthropic
