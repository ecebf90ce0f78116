#pragma once
// Preparing a finished script for the vault: a short title, and the script broken into b-roll lines.
#include <string>
#include <string_view>

#include "commands/anthropic/claude_chat.hpp"

namespace commands::anthropic {

// Characters (code points) of the script that the title request sees.
inline constexpr size_t kVaultTitleSampleChars = 500;

// Trims Unicode white space, removes leading and trailing double quotes, then leading and trailing
// apostrophes, then every "<...>" tag, and trims again.
std::string clean_vault_title(std::string_view reply);

core::Result<std::string> generate_vault_title(std::string_view session_token, std::string_view script_text,
                                               const ClaudeCallOptions& options = {});

// The reply exactly as received, outer white space included.
core::Result<std::string> reformat_script_for_vault(std::string_view session_token, std::string_view script_text,
                                                    const ClaudeCallOptions& options = {});

}  // namespace commands::anthropic
