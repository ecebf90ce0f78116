/*
 * Answers the chat relay route with a fixed assistant message. A request must first pass the
 * session check and carry a JSON object with a messages array. The reply echoes the text of the
 * last message and the requested model.
 */
#include "backend/claude_routes.hpp"

#include "core/json.hpp"

#include <string>

#include "backend/session.hpp"

using core::json;

namespace fakes::backend {

namespace {
void claude_chat(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  // Parsing with exceptions off yields a discarded value on bad JSON, and that value fails
  // is_object, so the request gets 400.
  auto body = core::json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) {
    res.status = 400;
    res.set_content("invalid chat request", "text/plain");
    return;
  }
  std::string last;
  // last stays empty when messages is empty or the last content is not a string, such as an array
  // of blocks. The reply text is then just "Fake reply to: ".
  if (!body["messages"].empty() && body["messages"].back().value("content", core::json()).is_string())
    last = body["messages"].back()["content"].get<std::string>();
  json reply = {
      {"id", "msg_fake"},
      {"type", "message"},
      {"role", "assistant"},
      {"model", body.value("model", "")},
      {"content", json::array({{{"type", "text"}, {"text", "Fake reply to: " + last}}})},
      {"stop_reason", "end_turn"},
      {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
  };
  res.set_content(reply.dump(), "application/json");
}
}  // namespace

void register_claude_routes(httplib::Server& server) { server.Post("/api/claude/chat", claude_chat); }

}  // namespace fakes::backend
