/*
 * Builds the chat request body for the Claude relay, posts it with the session token and reduces
 * the reply to the text of its first content block. send_claude_chat ties the pieces together:
 * body from claude_request_body, address from claude_chat_url, reply decoded into ProxyResponse,
 * and error text from claude_answer_error when the status is outside 200..299.
 */
#include "commands/anthropic/claude_chat.hpp"

#include <fmt/format.h>

#include "core/backend_error_messages.hpp"

namespace commands::anthropic {

core::Result<ChatMessage> ChatMessage::decode(const core::json& v) {
  ChatMessage m;
  core::RecordReader r(v, "ChatMessage");
  r.field("role", m.role);
  r.field("content", m.content);
  return r.finish(std::move(m));
}

std::vector<ClaudeMessage> to_claude_messages(const std::vector<ChatMessage>& messages) {
  std::vector<ClaudeMessage> out;
  out.reserve(messages.size());
  for (const auto& m : messages) out.push_back({m.role, m.content});
  return out;
}

std::string claude_request_body(const ClaudeChatRequest& request) {
  // A free-form object whose members go out in ascending byte order of their names: written in that
  // order into an object that keeps insertion order.
  core::json body = core::json::object();
  // Insertion order here is the output order, so a new member must be placed where its name sorts,
  // e.g. "stop" would go between "model" and "system".
  body["max_tokens"] = request.max_tokens;
  core::json messages = core::json::array();
  for (const auto& m : request.messages) {
    core::json message = core::json::object();
    message["content"] = m.content;
    message["role"] = m.role;
    messages.push_back(std::move(message));
  }
  body["messages"] = std::move(messages);
  body["model"] = CLAUDE_MODEL;
  // Set even when empty, so the member is always present.
  body["system"] = request.system;
  if (request.temperature) body["temperature"] = *request.temperature;
  return body.dump();
}

std::string claude_chat_url() { return core::backend_url("/api/claude/chat"); }

core::Result<ContentBlock> ContentBlock::decode(const core::json& v) {
  ContentBlock b;
  core::RecordReader r(v, "ContentBlock");
  r.field("text", b.text);
  return r.finish(std::move(b));
}

core::Result<ProxyResponse> ProxyResponse::decode(const core::json& v) {
  ProxyResponse p;
  core::RecordReader r(v, "ProxyResponse");
  r.field("content", p.content);
  return r.finish(std::move(p));
}

std::optional<std::string> ProxyResponse::first_text() const {
  // front() on an empty vector is undefined, so the empty case is handled before it.
  if (content.empty()) return std::nullopt;
  return content.front().text;
}

std::string claude_answer_error(const core::BackendAnswer& answer) {
  auto text = answer.body_text();
  return core::claude_error_message(answer.status, text ? *text : std::string("Unknown error"));
}

core::Result<std::string> send_claude_chat(std::string_view session_token, const ClaudeChatRequest& request,
                                           const ClaudeCallOptions& options) {
  // options.timeout is passed as given; when unset the HTTP client keeps its own limit.
  QV_TRY(answer, core::backend_post(claude_chat_url(), session_token, claude_request_body(request), options.timeout)
                     .context("Failed to send request"));
  if (!answer.success()) return core::err(claude_answer_error(answer));
  QV_TRY(reply, core::read_backend_record<ProxyResponse>(answer).context("Failed to parse response"));
  auto text = reply.first_text();
  // Covers both an empty content list and a first block without text.
  if (!text) return core::err(kNoTextContentText);
  return std::move(*text);
}

}  // namespace commands::anthropic
