#pragma once
// A script style profile of a channel: Claude describes the voice, structure, tone and pacing of
// sample scripts as a JSON object; the reply comes back as Claude wrote it.
#include <string>
#include <string_view>
#include <vector>

#include "commands/anthropic/claude_chat.hpp"

namespace commands::anthropic {

// "Script 1:\nA\n\nScript 2:\nB": each script numbered from 1 and unchanged.
std::string format_profile_scripts(const std::vector<std::string>& scripts);

core::Result<std::string> generate_style_profile(std::string_view session_token, const std::vector<std::string>& scripts,
                                                 const ClaudeCallOptions& options = {});

}  // namespace commands::anthropic
