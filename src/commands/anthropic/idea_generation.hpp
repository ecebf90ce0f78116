#pragma once
// Idea generation: eight new short-video ideas derived from summaries of the user's scripts, with two
// focus angles picked from the clock, sent with retries on transport failures, and the reply cleaned
// down to a JSON array of ideas.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/anthropic/claude_chat.hpp"
#include "core/clock.hpp"

namespace commands::anthropic {

struct ScriptSummary {
  std::string title;
  std::string preview;
  static core::Result<ScriptSummary> decode(const core::json& v);
};

struct IdeaCard {
  std::string title;
  std::string hook;
  std::string outline;
  std::string style_tag;  // read from "style_tag", "styleTag" or "style" (one of them, once)
  static core::Result<IdeaCard> decode(const core::json& v);
  core::json to_json() const;  // title, hook, outline, style_tag
};

// "1. Title: \"T\"\n   Preview: P", joined with one empty line between summaries.
std::string format_script_summaries(const std::vector<ScriptSummary>& summaries);
// "1. Title: \"T\"\n   Hook: \"H\"\n   Style: S", joined with one empty line between ideas.
std::string format_liked_ideas(const std::vector<IdeaCard>& ideas);

// Indexes into IDEA_FOCUS_ANGLES for a count of milliseconds since the epoch: (count mod 10) and
// ((count / 7) mod 10).
std::pair<size_t, size_t> focus_angle_indexes(uint64_t unix_ms);

std::string ideation_system_prompt(const std::vector<ScriptSummary>& summaries,
                                   const std::optional<std::vector<IdeaCard>>& liked_ideas, uint64_t unix_ms,
                                   std::string_view language);

// Trims Unicode white space, removes leading "```json" fences, then leading and trailing "```"
// fences, and trims again.
std::string clean_ideas_text(std::string_view text);
// From the first "[" to the last "]" (to the end when there is no "]"); the whole text when it holds
// no "[" or when its last "]" stands before its first "[".
std::string_view narrow_ideas_text(std::string_view text);

struct IdeaRequest {
  std::string session_token;
  std::vector<ScriptSummary> summaries;
  std::string category_name;
  std::string language;
  std::optional<std::vector<IdeaCard>> liked_ideas;
};

// What the command takes from its surroundings: the clock of the focus angles and of the waits
// between attempts, the sink of its "[DEBUG]" lines, and the per-request settings.
struct IdeaGenerationEnv {
  const core::Clock* clock = &core::system_clock();
  std::function<void(std::string_view)> log;  // empty: the diagnostic output
  ClaudeCallOptions call;
};

core::Result<std::vector<IdeaCard>> generate_ideas_with_claude(const IdeaRequest& request,
                                                              const IdeaGenerationEnv& env = {});

}  // namespace commands::anthropic
