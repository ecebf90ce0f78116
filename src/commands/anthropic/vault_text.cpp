/*
 * Gets vault text for a finished script from Claude through send_claude_chat. One request asks for
 * a short title from the script's opening characters and cleans the reply. The other asks for the
 * script reformatted and returns the reply untouched. Both pass the caller's options through and
 * return any request error as it came.
 */
#include "commands/anthropic/vault_text.hpp"

#include <re2/re2.h>

#include "commands/anthropic/claude_prompts.hpp"
#include "core/unicode_text.hpp"

namespace commands::anthropic {

namespace {
// Removes every repeat of `c` at both ends, so `""Title""` becomes `Title`, and a string made only
// of `c` becomes empty.
std::string_view strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string clean_vault_title(std::string_view reply) {
  std::string_view s = core::trim_white_space(reply);
  s = strip_char(s, '"');
  // Apostrophes are stripped after double quotes, so `"'x'"` becomes `x`, while `'"x"'` keeps its
  // inner quotes and becomes `"x"`.
  s = strip_char(s, '\'');
  std::string title(s);
  // The pattern is compiled once and shared by all calls; only the tags go, so `<b>Intro</b>`
  // leaves `Intro`.
  static const RE2 kTag("<[^>]+>");
  RE2::GlobalReplace(&title, kTag, "");
  return std::string(core::trim_white_space(title));
}

core::Result<std::string> generate_vault_title(std::string_view session_token, std::string_view script_text,
                                               const ClaudeCallOptions& options) {
  // The 50-token cap keeps the reply short, and the sample is cut in whole code points, so a
  // multibyte character is never split.
  ClaudeChatRequest request{
      .max_tokens = 50,
      .messages = {{"user", std::string(core::utf8_prefix_chars(script_text, kVaultTitleSampleChars))}},
      .system = std::string(VAULT_TITLE_PROMPT)};
  auto reply = send_claude_chat(session_token, request, options);
  if (!reply.ok()) return reply;
  return clean_vault_title(*reply);
}

core::Result<std::string> reformat_script_for_vault(std::string_view session_token, std::string_view script_text,
                                                    const ClaudeCallOptions& options) {
  ClaudeChatRequest request{.max_tokens = 4096,
                            .messages = {{"user", std::string(script_text)}},
                            .system = std::string(VAULT_FORMAT_PROMPT)};
  return send_claude_chat(session_token, request, options);
}

}  // namespace commands::anthropic
