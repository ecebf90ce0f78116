// The AI commands through the real program in serve mode, against the fake backend as a process:
// registered, arguments read, answers and error texts as the page receives them, and the session
// token kept out of the program's diagnostics.
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json.hpp"
#include <regex>

#include "common/fake_process.hpp"
#include "core/base64.hpp"
#include "support/child_process.hpp"

using core::json;
using testsupport::ChildProcess;

// Runs the program as a child process in serve mode with an isolated environment whose backend URL
// points at a separate fake process. Each AI command then reaches the scripted relay through the
// real HTTP route that the page uses.
TEST(ClaudeCommandsServed, AnswerThroughTheProgram) {
  testsupport::TempDir dir;
  fakes::FakeProcess backend(std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-backend");
  ASSERT_TRUE(backend.started());
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_BACKEND_URL"] = backend.origin();
  // Port 0 lets the system pick a free port, so the program's first stdout line is the only way to
  // learn the port and the page token.
  ChildProcess app({QUORVANTIS_BIN, "--serve", "--port", "0"}, env);
  auto line = app.read_stdout_line();
  ASSERT_TRUE(line) << app.stderr_text();
  std::smatch m;
  // Group 1 captures the chosen port and group 2 the page's bearer token. If the announcement line
  // changes, no later request can connect.
  ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=(\w+))")));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  client.set_read_timeout(60, 0);
  // This bearer token authorizes calls to the program itself. It is unrelated to the session token
  // that each command forwards to the relay.
  httplib::Headers auth = {{"Authorization", "Bearer " + std::string(m[2])}};

  // The token is 11 bytes long. The diagnostics check at the end expects exactly this length and
  // never the value itself.
  const std::string token = "sess-7f3a9c";
  const json hi = json::array({{{"role", "user"}, {"content", "Hi"}}});
  // Queues one reply for the next POST to the relay path. The body travels base64-encoded so its
  // bytes reach the fake unchanged.
  auto script = [&](int status, const std::string& body) {
    backend.script({{"method", "POST"}, {"path", "/api/claude/chat"}, {"status", status},
                    {"body_base64", core::base64_encode(body)}});
  };
  auto text_reply = [](const std::string& text) { return json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump(); };

  // `before` runs just ahead of its request to queue the relay's reply, and null means the fake's
  // default reply is used. A null `expected` marks a failure that is checked only by its text
  // prefix.
  struct Case {
    const char* command;
    json args;
    std::function<void()> before;
    int status;
    json expected;
  } cases[] = {
      {"chat_with_claude", {{"authToken", token}, {"messages", hi}}, nullptr, 200, "Fake reply to: Hi"},
      {"rewrite_with_claude",
       {{"authToken", token}, {"messages", hi}, {"rules", {"R"}}, {"categoryName", "C"}, {"jsonProfile", nullptr}},
       [&] { script(401, "expired"); }, 400, "Session expired - please log in again"},
      {"generate_style_profile", {{"authToken", token}, {"scripts", {"A"}}}, [&] { script(200, text_reply("{\"p\":1}")); },
       200, "{\"p\":1}"},
      {"generate_vault_title", {{"authToken", token}, {"scriptText", "s"}}, [&] { script(200, text_reply("\"Night\"")); },
       200, "Night"},
      {"reformat_script_for_vault", {{"authToken", token}, {"scriptText", "s"}},
       [&] { script(500, "down"); }, 400, "API error (500 Internal Server Error): down"},
      {"parse_tasks_with_claude", {{"authToken", token}, {"userInput", "x"}},
       [&] { script(200, text_reply(R"([{"title":"T","type":"today"}])")); }, 200,
       json::array({{{"title", "T"}, {"description", nullptr}, {"type", "today"}}})},
      {"generate_ideas_with_claude",
       {{"authToken", token}, {"scriptSummaries", json::array()}, {"categoryName", "C"}, {"language", "English"}},
       [&] { script(200, text_reply(R"([{"title":"T","hook":"H","outline":"O","style":"S"}])")); }, 200,
       json::array({{{"title", "T"}, {"hook", "H"}, {"outline", "O"}, {"style_tag", "S"}}})},
      {"chat_with_claude", {{"authToken", "line\nbreak"}, {"messages", hi}}, nullptr, 400, nullptr},
  };
  // The cases share one backend and run in order, so each `before` queues exactly the reply that
  // the next request consumes.
  for (const auto& c : cases) {
    if (c.before) c.before();
    auto res = client.Post((std::string("/ipc/") + c.command).c_str(), auth, c.args.dump(), "application/json");
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command << " " << res->body;
    json body = json::parse(res->body);
    // `rfind(prefix, 0) == 0` is a prefix test. The token containing a line break is refused while
    // the request is being built, so only the start of the error text is fixed.
    if (c.expected.is_null()) EXPECT_EQ(body.get<std::string>().rfind("Failed to send request: ", 0), 0u) << res->body;
    else EXPECT_EQ(body, c.expected) << c.command;
  }
  // Seven of the eight cases reach the relay. The last case fails before anything is sent, so the
  // recorded count stays at 7.
  EXPECT_EQ(backend.requests().size(), 7u) << "the token with a line break is never sent";
  // The program is stopped first so that `stderr_text` holds everything it wrote during every
  // case.
  app.stop();
  std::string diagnostics = app.stderr_text();
  // 11 is the length of "sess-7f3a9c". Only the length appears in the diagnostics, and the next
  // check confirms the value itself never does.
  EXPECT_NE(diagnostics.find("[DEBUG] Auth token length: 11"), std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find(token), std::string::npos) << "the session token is never logged";
}
