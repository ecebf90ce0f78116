#pragma once
// The one exchange every AI command has with the Claude relay of the maker's backend API: a chat
// request (model, token budget, system text, messages) POSTed with the user's session token, and the
// text of the first content block of the reply.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend_api.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::anthropic {

inline constexpr const char* CLAUDE_MODEL = "claude-sonnet-4-6";

// One conversation turn as the web interface sends it; role and content pass through unchanged.
struct ChatMessage {
  std::string role;
  std::string content;
  static core::Result<ChatMessage> decode(const core::json& v);
};

// One message of the request body.
struct ClaudeMessage {
  std::string role;
  std::string content;
};

struct ClaudeChatRequest {
  unsigned max_tokens = 0;
  std::vector<ClaudeMessage> messages;
  std::string system;                  // always sent, also when empty
  std::optional<double> temperature;  // sent only when set
};

// Same turns, same order, same count.
std::vector<ClaudeMessage> to_claude_messages(const std::vector<ChatMessage>& messages);

// The body as the relay receives it: compact, members of every object in ascending byte order of their
// names (max_tokens, messages, model, system, temperature; content before role).
std::string claude_request_body(const ClaudeChatRequest& request);

// "{BACKEND_BASE_URL}/api/claude/chat"
std::string claude_chat_url();

// One block of a reply's `content`; a block without text (absent or null) is allowed.
struct ContentBlock {
  std::optional<std::string> text;
  static core::Result<ContentBlock> decode(const core::json& v);
};

// A successful reply: other members than `content` are ignored.
struct ProxyResponse {
  std::vector<ContentBlock> content;
  static core::Result<ProxyResponse> decode(const core::json& v);
  // The first block's text; absent when `content` is empty or its first block has none (later
  // blocks are never used).
  std::optional<std::string> first_text() const;
};

inline constexpr const char* kNoTextContentText = "No text content in response";

// Per-call settings of the exchange. `timeout` replaces the HTTP client's 30 s (tests use a short one).
struct ClaudeCallOptions {
  std::optional<std::chrono::milliseconds> timeout;
};

// POST of one request; the first block's text, unchanged, or the failure text:
// "Failed to send request: {}", "Failed to parse response: {}", "No text content in response", or
// the relay's error text for a status outside 200..299.
core::Result<std::string> send_claude_chat(std::string_view session_token, const ClaudeChatRequest& request,
                                           const ClaudeCallOptions& options = {});

// The relay's error text for an answer outside 200..299: its body read as text by its charset, or
// "Unknown error" when that cannot be read.
std::string claude_answer_error(const core::BackendAnswer& answer);

}  // namespace commands::anthropic
