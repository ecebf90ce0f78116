/*
 * Turns free text into task records. parse_tasks_with_claude sends the text as the only user
 * message under the task parsing prompt with a 1024-token limit. parse_tasks_reply then decodes
 * the whole reply strictly as a JSON array of ParsedTask.
 */
#include "commands/anthropic/task_parsing.hpp"

#include <fmt/format.h>

#include "commands/anthropic/claude_prompts.hpp"
#include "core/strict_json.hpp"

namespace commands::anthropic {

core::Result<ParsedTask> ParsedTask::decode(const core::json& v) {
  ParsedTask t;
  core::RecordReader r(v, "ParsedTask");
  r.field("title", t.title);
  r.field("description", t.description);
  r.field("type", t.type);
  return r.finish(std::move(t));
}

core::json ParsedTask::to_json() const {
  return {{"title", title},
          {"description", description ? core::json(*description) : core::json()},
          {"type", type}};
}

core::Result<std::vector<ParsedTask>> parse_tasks_reply(std::string_view reply) {
  // The reply is decoded as received, with no fence stripping or narrowing, so any text around the
  // array fails the decode.
  auto tasks = core::decode_json_strict<std::vector<ParsedTask>>(reply);
  // The message carries the entire reply.
  if (!tasks.ok()) return core::err(fmt::format("Failed to parse tasks JSON: {}. Response was: {}", tasks.error(), reply));
  return tasks;
}

core::Result<std::vector<ParsedTask>> parse_tasks_with_claude(std::string_view session_token, std::string_view user_input,
                                                              const ClaudeCallOptions& options) {
  ClaudeChatRequest request{.max_tokens = 1024,
                            .messages = {{"user", std::string(user_input)}},
                            .system = std::string(TASK_PARSING_PROMPT)};
  // A send failure returns here before any parsing.
  QV_TRY(reply, send_claude_chat(session_token, request, options));
  return parse_tasks_reply(reply);
}

}  // namespace commands::anthropic
