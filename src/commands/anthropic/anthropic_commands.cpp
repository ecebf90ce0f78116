/*
 * Registers the asynchronous AI commands the web side calls by name: each row's lambda reads its
 * named arguments through CommandArgs, calls one Claude-backed function and turns the result into
 * JSON. Text results go back as a JSON string, while idea and task lists go through
 * core::to_json_array. Arguments are read in the order written, so the first missing or mistyped
 * one is the error returned and later ones are not read. All network work happens in the called
 * functions.
 */
#include <optional>
#include <string>
#include <vector>

#include "commands/anthropic/claude_chat.hpp"
#include "commands/anthropic/idea_generation.hpp"
#include "commands/anthropic/rewrite_chat.hpp"
#include "commands/anthropic/style_profile.hpp"
#include "commands/anthropic/task_parsing.hpp"
#include "commands/anthropic/vault_text.hpp"
#include "commands/registry.hpp"
#include "core/json_answer.hpp"

namespace commands {

namespace {
using namespace anthropic;
}  // namespace

// Appends seven rows to the given vector without clearing it, so other registrars can fill the
// same list.
void register_anthropic_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"chat_with_claude", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(messages, args.get<std::vector<ChatMessage>>("messages"));
                    // Read as std::optional, unlike authToken and messages, and passed on as it
                    // comes.
                    QV_TRY(system_prompt, args.get<std::optional<std::string>>("systemPrompt"));
                    QV_TRY(text, chat_with_claude(auth_token, messages, system_prompt));
                    return json(text);
                  }});
  rows.push_back({"rewrite_with_claude", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(messages, args.get<std::vector<ChatMessage>>("messages"));
                    QV_TRY(rules, args.get<std::vector<std::string>>("rules"));
                    QV_TRY(category_name, args.get<std::string>("categoryName"));
                    QV_TRY(json_profile, args.get<std::optional<std::string>>("jsonProfile"));
                    QV_TRY(text, rewrite_with_claude(auth_token, messages, rules, category_name, json_profile));
                    return json(text);
                  }});
  rows.push_back({"generate_ideas_with_claude", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(summaries, args.get<std::vector<ScriptSummary>>("scriptSummaries"));
                    QV_TRY(category_name, args.get<std::string>("categoryName"));
                    QV_TRY(language, args.get<std::string>("language"));
                    // An optional list of whole IdeaCard records; it is moved into the request
                    // together with the other arguments.
                    QV_TRY(liked_ideas, args.get<std::optional<std::vector<IdeaCard>>>("likedIdeas"));
                    // The braced list fills the request in field order: token, summaries,
                    // category, language, liked ideas.
                    QV_TRY(ideas, generate_ideas_with_claude({std::move(auth_token), std::move(summaries),
                                                              std::move(category_name), std::move(language),
                                                              std::move(liked_ideas)}));
                    // Each idea becomes one element of a JSON array, in the order the generator
                    // returned them.
                    return core::to_json_array(ideas);
                  }});
  rows.push_back({"generate_style_profile", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(scripts, args.get<std::vector<std::string>>("scripts"));
                    QV_TRY(text, generate_style_profile(auth_token, scripts));
                    return json(text);
                  }});
  rows.push_back({"generate_vault_title", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(script_text, args.get<std::string>("scriptText"));
                    QV_TRY(title, generate_vault_title(auth_token, script_text));
                    return json(title);
                  }});
  rows.push_back({"reformat_script_for_vault", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(script_text, args.get<std::string>("scriptText"));
                    QV_TRY(text, reformat_script_for_vault(auth_token, script_text));
                    return json(text);
                  }});
  rows.push_back({"parse_tasks_with_claude", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(user_input, args.get<std::string>("userInput"));
                    QV_TRY(tasks, parse_tasks_with_claude(auth_token, user_input));
                    // Tasks come back as an array in the same way as ideas.
                    return core::to_json_array(tasks);
                  }});
}

}  // namespace commands
