#pragma once
// The system prompts and message texts of the AI commands, and the filling of their "{}" places.
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace commands::anthropic {

// chat_with_claude without a system prompt of the caller's.
extern const std::string_view DEFAULT_ASSISTANT_PROMPT;

// Rewrite chat: the category name, then the saved-rules block (or nothing).
extern const std::string_view REWRITE_PROMPT_TEMPLATE;
// Rewrite chat with a style profile: the category name, the profile, then the saved-rules block.
extern const std::string_view REWRITE_PROFILE_PROMPT_TEMPLATE;
// The numbered rules; begins with two line feeds.
extern const std::string_view SAVED_RULES_TEMPLATE;

// Ideas: the summaries, the preferred-ideas block (or nothing), angle A, angle B, the language.
extern const std::string_view IDEATION_PROMPT_TEMPLATE;
// The numbered liked ideas; begins with two line feeds.
extern const std::string_view PREFERRED_IDEAS_TEMPLATE;
extern const std::string_view IDEATION_USER_MESSAGE;
extern const std::array<std::string_view, 10> IDEA_FOCUS_ANGLES;

extern const std::string_view STYLE_PROFILE_PROMPT;
extern const std::string_view VAULT_TITLE_PROMPT;
extern const std::string_view VAULT_FORMAT_PROMPT;
extern const std::string_view TASK_PARSING_PROMPT;

// Replaces each "{}" of `text`, left to right, by the next value. The values are inserted verbatim
// and never scanned again; other braces of the text stay as they are.
std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace commands::anthropic
