/*
 * Builds the system prompts of the rewrite chat and the general chat and sends each conversation
 * through send_claude_chat. rewrite_system_prompt picks the profile template when a profile is
 * given and fills the rules block only when rules exist. rewrite_with_claude sends with a
 * 4096-token limit, while chat_with_claude sends the caller's prompt, or the default one, with
 * 2048.
 */
#include "commands/anthropic/rewrite_chat.hpp"

#include <fmt/format.h>

#include "commands/anthropic/claude_prompts.hpp"

namespace commands::anthropic {

std::string format_numbered_rules(const std::vector<std::string>& rules) {
  std::string out;
  for (size_t i = 0; i < rules.size(); ++i) {
    // Rules are separated by a single line feed; for example {"a", "b"} gives "1. a\n2. b".
    if (i > 0) out += '\n';
    out += fmt::format("{}. {}", i + 1, rules[i]);
  }
  return out;
}

std::string rewrite_system_prompt(std::string_view category_name, const std::vector<std::string>& rules,
                                  const std::optional<std::string>& json_profile) {
  // With no rules the block is empty, so no line feeds are added to the prompt either.
  std::string rules_block = rules.empty() ? std::string() : fill_template(SAVED_RULES_TEMPLATE, {format_numbered_rules(rules)});
  if (!json_profile) return fill_template(REWRITE_PROMPT_TEMPLATE, {category_name, rules_block});
  // The profile is inserted verbatim; it is neither parsed nor validated as JSON.
  return fill_template(REWRITE_PROFILE_PROMPT_TEMPLATE, {category_name, *json_profile, rules_block});
}

core::Result<std::string> rewrite_with_claude(std::string_view session_token, const std::vector<ChatMessage>& messages,
                                              const std::vector<std::string>& rules, std::string_view category_name,
                                              const std::optional<std::string>& json_profile,
                                              const ClaudeCallOptions& options) {
  ClaudeChatRequest request{.max_tokens = 4096,
                            .messages = to_claude_messages(messages),
                            .system = rewrite_system_prompt(category_name, rules, json_profile)};
  return send_claude_chat(session_token, request, options);
}

core::Result<std::string> chat_with_claude(std::string_view session_token, const std::vector<ChatMessage>& messages,
                                           const std::optional<std::string>& system_prompt,
                                           const ClaudeCallOptions& options) {
  ClaudeChatRequest request{.max_tokens = 2048,
                            .messages = to_claude_messages(messages),
                            .system = system_prompt ? *system_prompt : std::string(DEFAULT_ASSISTANT_PROMPT)};
  return send_claude_chat(session_token, request, options);
}

}  // namespace commands::anthropic
