// The exchange with the Claude relay through the fake backend: the request body byte for byte, the
// two headers, and every kind of reply the relay can give.
#include <gtest/gtest.h>

#include "commands/anthropic/claude_chat.hpp"
#include "cpp/commands/anthropic/claude_fake.hpp"
#include "commands/anthropic/rewrite_chat.hpp"

using namespace commands::anthropic;
using namespace std::chrono_literals;

// Uses the fake relay as it stands; the fixture's answer, drop and body-capture helpers drive
// every test here.
class ClaudeChat : public testsupport::ClaudeFake {};

TEST_F(ClaudeChat, ChatBodyIsByteExactWithBothHeaders) {
  // The system prompt is passed in explicitly, so the sent body must carry "S" rather than a
  // default.
  auto text = chat_with_claude("tok", {{"user", "Hi"}}, std::string("S"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Fake reply to: Hi");  // the fake's own answer
  ASSERT_EQ(bodies().size(), 1u);
  // Exact text: keys come out sorted, 2048 is the default token limit, and each message is sent as
  // content and role only.
  EXPECT_EQ(bodies()[0],
            R"({"max_tokens":2048,"messages":[{"content":"Hi","role":"user"}],"model":"claude-sonnet-4-6","system":"S"})");
  auto seen = requests();
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Quorvantis/1.0");

  // The header order is fixed where the request is built (the fake's library cannot show it).
  ClaudeChatRequest req{.max_tokens = 50, .messages = {}, .system = ""};
  // Builds the request without sending it, so header names and their order can be read directly.
  auto built = core::backend_post_request(claude_chat_url(), "tok", claude_request_body(req));
  ASSERT_EQ(built.headers.size(), 2u);
  EXPECT_EQ(built.headers[0].first, "Authorization");
  EXPECT_EQ(built.headers[1].first, "content-type");
  // The given token limit of 50 is used, and an empty system string is still sent as "".
  EXPECT_EQ(built.body, R"({"max_tokens":50,"messages":[],"model":"claude-sonnet-4-6","system":""})");
  EXPECT_EQ(built.url, backend_->origin() + "/api/claude/chat");
}

TEST_F(ClaudeChat, RepliesOfTheRelay) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string content_type;
    core::Result<std::string> expected;
  };
  // Every malformed or wrongly shaped 200 reply maps to this one message.
  const std::string kParse = "Failed to parse response: error decoding response body";
  // Only the first content block's text is read; a first block without text fails even when a
  // later block has text, and a status the library does not know, as 599, still gets a label.
  Case cases[] = {
      {"empty content", 200, R"({"content":[]})", "application/json", core::err("No text content in response")},
      {"first block without text", 200, R"({"content":[{"type":"text"},{"type":"text","text":"B"}]})",
       "application/json", core::err("No text content in response")},
      {"null text", 200, R"({"content":[{"type":"text","text":null}]})", "application/json",
       core::err("No text content in response")},
      {"empty text", 200, R"({"content":[{"type":"text","text":""}]})", "application/json", std::string()},
      {"white space kept", 200, R"({"content":[{"type":"text","text":"\n  two\nlines  \n"}]})", "application/json",
       std::string("\n  two\nlines  \n")},
      {"extra members", 200,
       R"({"id":"msg_1","model":"m","usage":{"input_tokens":3},"content":[{"type":"text","text":"T","x":1}],"stop_reason":"end_turn"})",
       "application/json", std::string("T")},
      {"later blocks never joined", 200, R"({"content":[{"text":"A"},{"text":"B"}]})", "application/json",
       std::string("A")},
      {"no content", 200, R"({"id":"msg_1"})", "application/json", core::err(kParse)},
      {"content of strings", 200, R"({"content":["T"]})", "application/json", core::err(kParse)},
      {"text of the wrong kind", 200, R"({"content":[{"text":5}]})", "application/json", core::err(kParse)},
      {"duplicate key", 200, R"({"content":[{"text":"a"}],"content":[]})", "application/json", core::err(kParse)},
      {"not JSON", 200, "<html>ok</html>", "text/html", core::err(kParse)},
      {"401", 401, R"({"error":"anything"})", "application/json", core::err("Session expired - please log in again")},
      {"500 with a body", 500, "upstream broke", "text/plain",
       core::err("API error (500 Internal Server Error): upstream broke")},
      {"599", 599, "odd", "text/plain", core::err("API error (599 <unknown status code>): odd")},
      {"unreadable error body", 502, "bad \xff\xfe bytes", "text/plain",
       core::err("API error (502 Bad Gateway): Unknown error")},
      {"error body in its charset", 500, "caf\xe9", "text/plain; charset=iso-8859-1",
       core::err("API error (500 Internal Server Error): caf\xc3\xa9")},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty fake so that only its one scripted answer is served.
    backend_->reset();
    answer(c.status, c.body, c.content_type);
    auto got = chat_with_claude("tok", {{"user", "Hi"}}, std::nullopt);
    // Success and failure are checked first so the value or error compared next is the one that
    // exists.
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.what << ": " << (got.ok() ? *got : got.error());
    if (got.ok()) EXPECT_EQ(*got, *c.expected) << c.what;
    else EXPECT_EQ(got.error(), c.expected.error()) << c.what;
  }
}

TEST_F(ClaudeChat, TransportFailuresAreSendFailures) {
  // The fake records the body once and the call still fails as a send failure, so a dropped
  // exchange is not retried.
  drop_next();
  auto dropped = chat_with_claude("tok", {{"user", "Hi"}}, std::nullopt);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().rfind("Failed to send request: ", 0), 0u) << dropped.error();
  EXPECT_EQ(bodies().size(), 1u);  // sent once, never again

  backend_->reset();
  // The 3000 ms delay is far past the 200 ms timeout, so the call gives up first and the error
  // mentions the timeout.
  backend_->script({{"method", "POST"}, {"path", "/api/claude/chat"}, {"delay_ms", 3000}, {"body", "{}"}});
  auto slow = chat_with_claude("tok", {{"user", "Hi"}}, std::nullopt, ClaudeCallOptions{.timeout = 200ms});
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().rfind("Failed to send request: ", 0), 0u) << slow.error();
  EXPECT_NE(slow.error().find("Timeout"), std::string::npos) << slow.error();

  // A token with a line break: refused before anything is sent; the token is not in the text.
  backend_->reset();
  // A CR LF inside the token would break the header, so it is refused before sending, and the
  // error text leaves the token out.
  auto broken = chat_with_claude("secret\r\ntoken", {{"user", "Hi"}}, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("Failed to send request: ", 0), 0u) << broken.error();
  EXPECT_EQ(broken.error().find("secret"), std::string::npos);
  EXPECT_TRUE(requests().empty());
}

// Argument errors name the key and the command and quote the decoding error; none of these reaches
// the relay.
TEST_F(ClaudeChat, CommandsReadTheirArgumentsStrictly) {
  struct Case {
    const char* command;
    core::json args;
    const char* error;
  } cases[] = {
      {"chat_with_claude", {{"authToken", "t"}},
       "invalid args `messages` for command `chat_with_claude`: command chat_with_claude missing required key messages"},
      {"chat_with_claude", {{"authToken", "t"}, {"messages", {{{"role", "user"}}}}},
       "invalid args `messages` for command `chat_with_claude`: missing field `content`"},
      {"chat_with_claude", {{"authToken", "t"}, {"messages", {{{"role", "user"}, {"content", 5}}}}},
       "invalid args `messages` for command `chat_with_claude`: invalid type: integer `5`, expected a string"},
      {"rewrite_with_claude", {{"authToken", "t"}, {"messages", core::json::array()}, {"categoryName", "C"}},
       "invalid args `rules` for command `rewrite_with_claude`: command rewrite_with_claude missing required key rules"},
      {"generate_vault_title", {{"authToken", "t"}, {"scriptText", 1}},
       "invalid args `scriptText` for command `generate_vault_title`: invalid type: integer `1`, expected a string"},
      {"parse_tasks_with_claude", {{"authToken", "t"}},
       "invalid args `userInput` for command `parse_tasks_with_claude`: command parse_tasks_with_claude missing "
       "required key userInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.command;
  // Even across all cases no request was sent, so arguments are checked before anything goes out.
  EXPECT_TRUE(requests().empty());
}

// A missing key and JSON null both fall back to the built-in prompt, while an empty string is sent
// as it is.
TEST_F(ClaudeChat, ChatSystemPromptAbsentNullOrEmpty) {
  struct Case {
    core::json system_prompt;  // discarded: leave the key out
    bool is_default;
    std::string sent;
  } cases[] = {
      {core::json::value_t::discarded, true, ""},
      {nullptr, true, ""},
      {"", false, ""},
      {"Be brief.", false, "Be brief."},
  };
  for (const auto& c : cases) {
    backend_->reset();
    core::json args = {{"authToken", "tok"}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}}};
    // A discarded value stands for leaving systemPrompt out of the arguments entirely.
    if (!c.system_prompt.is_discarded()) args["systemPrompt"] = c.system_prompt;
    auto r = call("chat_with_claude", args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Fake reply to: Hi");
    // Only the opening of the default prompt is checked, so its wording can change after that
    // opening.
    if (c.is_default) EXPECT_EQ(only_system().rfind("You are an AI assistant embedded in Quorvantis", 0), 0u);
    else EXPECT_EQ(only_system(), c.sent);
  }
}

TEST_F(ClaudeChat, MessagesGoOutInOrderAndUnchanged) {
  // The extra member is dropped, the odd role "system-ish" passes through unchecked, and quotes
  // and the line break are escaped in the body.
  core::json messages = {{{"role", "user"}, {"content", "one"}, {"extra", true}},
                             {{"role", "assistant"}, {"content", "two \"quoted\"\n"}},
                             {{"role", "system-ish"}, {"content", "three"}}};
  auto r = call("rewrite_with_claude", {{"authToken", "tok"},
                                        {"messages", messages},
                                        {"rules", core::json::array()},
                                        {"categoryName", "Cats"}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto body = core::json::parse(bodies().at(0));
  // The rewrite command asks for 4096 tokens, unlike chat's 2048, and sends no temperature.
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_FALSE(body.contains("temperature"));
  EXPECT_EQ(body["messages"].dump(),
            R"([{"content":"one","role":"user"},{"content":"two \"quoted\"\n","role":"assistant"},{"content":"three","role":"system-ish"}])");

  backend_->reset();
  (void)call("chat_with_claude", {{"authToken", "tok"}, {"messages", core::json::array()}});
  EXPECT_EQ(core::json::parse(bodies().at(0))["messages"], core::json::array());
}
