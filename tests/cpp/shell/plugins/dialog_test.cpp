// The dialog plugin without a window (serve mode): the QUORVANTIS_DIALOG_ANSWER override, the error
// without it, and the argument errors, in-process and through the real program's serve mode.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include "core/json.hpp"
#include <regex>

#include "shell/invoke.hpp"
#include "shell/plugins/dialog.hpp"
#include "support/child_process.hpp"

using core::json;

namespace {
// Invokes as the main window's local page and expects the callback to run before invoke returns;
// if it does not, the test is marked failed and an error result is returned so the caller's checks
// still have a Result to inspect.
core::Result<json> call(const std::string& command, json args) {
  std::optional<core::Result<json>> answer;
  shell::invoke(command, std::move(args), shell::Caller{"main", true},
                [&](core::Result<json> r) { answer.emplace(std::move(r)); });
  EXPECT_TRUE(answer) << command << " did not answer at once";
  return answer ? std::move(*answer) : core::Result<json>(core::err("no answer"));
}

// Sets the override for one case, or clears it when given null so that a case without an override
// never sees a value left by an earlier case; the destructor always clears it.
class ScopedAnswer {
 public:
  explicit ScopedAnswer(const char* value) {
    if (value) setenv("QUORVANTIS_DIALOG_ANSWER", value, 1);
    else unsetenv("QUORVANTIS_DIALOG_ANSWER");
  }
  ~ScopedAnswer() { unsetenv("QUORVANTIS_DIALOG_ANSWER"); }
};
}  // namespace

// Each answer is JSON text that is parsed and returned as the command's value; for example
// "[\"/a\",\"/b\"]" comes back as a two-element array.
TEST(DialogPlugin, ServeModeAnswersFromOverride) {
  shell::plugins::register_dialog_plugin();
  struct Case {
    const char* command;
    json args;
    const char* answer;
    json expected;
  } cases[] = {
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "Audio"}, {"extensions", {"mp3"}}}}}}}},
       "\"/tmp/x.mp3\"", "/tmp/x.mp3"},
      {"plugin:dialog|open", {{"options", {{"multiple", true}}}}, "[\"/a\",\"/b\"]", json{"/a", "/b"}},
      {"plugin:dialog|open", json::object(), "null", nullptr},
      {"plugin:dialog|save", {{"options", {{"defaultPath", "/tmp/out.mp3"}}}}, "\"/tmp/out.mp3\"", "/tmp/out.mp3"},
      {"plugin:dialog|ask", {{"message", "Delete?"}}, "true", true},
      {"plugin:dialog|confirm", {{"message", "Sure?"}, {"title", "Quorvantis"}}, "false", false},
      {"plugin:dialog|message", {{"message", "Done"}, {"kind", "info"}}, "null", nullptr},
  };
  for (const auto& c : cases) {
    // Declared inside the loop body, so each case's override is removed before the next case sets
    // its own.
    ScopedAnswer answer(c.answer);
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.command;
  }
}

// The argument cases each set a valid override, so the failure can only come from the arguments;
// those errors take the form "invalid args `key` for command `name`: detail".
TEST(DialogPlugin, ServeModeFailsClearlyWithoutOverrideOrWithBadArguments) {
  shell::plugins::register_dialog_plugin();
  struct Case {
    const char* command;
    json args;
    const char* answer;
    std::string error;
  } cases[] = {
      {"plugin:dialog|open", json::object(), nullptr,
       "plugin:dialog|open: there is no window to show the dialog in (serve mode); set QUORVANTIS_DIALOG_ANSWER to "
       "the JSON answer of every dialog"},
      {"plugin:dialog|save", json::object(), "not json", "plugin:dialog|save: QUORVANTIS_DIALOG_ANSWER is not valid JSON"},
      {"plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}, "null",
       "invalid args `options` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "Audio"}}}}}}}, "null",
       "invalid args `options` for command `plugin:dialog|open`: missing field `extensions`"},
      {"plugin:dialog|ask", json::object(), "true",
       "invalid args `message` for command `plugin:dialog|ask`: command plugin:dialog|ask missing required key message"},
      {"plugin:dialog|confirm", {{"message", "x"}, {"okLabel", 5}}, "true",
       "invalid args `okLabel` for command `plugin:dialog|confirm`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    ScopedAnswer answer(c.answer);
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
}

TEST(DialogPlugin, RealProgramInServeModeUsesOverride) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_DIALOG_ANSWER"] = "\"/tmp/x.mp3\"";
  // Port 0 lets the program pick a free port, which is read back from the first line it prints
  // along with the token.
  testsupport::ChildProcess app({QUORVANTIS_BIN, "--serve", "--port", "0"}, env);
  auto line = app.read_stdout_line();
  ASSERT_TRUE(line) << app.stderr_text();
  std::smatch m;
  // Capture 1 holds the port and capture 2 holds the token that authorizes the request.
  ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Serving Quorvantis at http://127\.0\.0\.1:(\d+)/#token=(\w+))")));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  // The command name is URL-encoded in the path, with ':' written as %3A and '|' as %7C.
  auto res = client.Post("/ipc/plugin%3Adialog%7Copen", {{"Authorization", "Bearer " + m[2].str()}},
                         R"({"options":{"filters":[{"name":"Audio","extensions":["mp3"]}]}})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The body is the override's JSON value as the dialog's answer.
  EXPECT_EQ(json::parse(res->body), "/tmp/x.mp3");
}
