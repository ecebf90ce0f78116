// Dispatch by exact name, the argument-error texts and a body that throws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "commands/registry.hpp"
#include "shell/invoke.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

using commands::CommandArgs;
using commands::CommandCall;
using core::json;

namespace {
// Turns the callback-style shell::invoke into a blocking call: the callback fulfils a promise and
// the future is awaited. Capturing done by reference works because get() keeps this frame alive
// until the value is set; if the callback were never invoked, get() would block indefinitely.
core::Result<json> invoke_now(const std::string& name, json args = json::object()) {
  std::promise<core::Result<json>> done;
  shell::invoke(name, std::move(args), shell::Caller{"main", true},
                [&](core::Result<json> r) { done.set_value(std::move(r)); });
  return done.get_future().get();
}
}  // namespace

TEST(Registry, MatchesNamesExactly) {
  ASSERT_TRUE(invoke_now("get_quota_usage").ok());
  // Each variant differs from the registered name only by case, a leading or trailing blank, a
  // trailing newline, or being a prefix, so every miss shows that lookup does no trimming, case
  // folding or prefix matching.
  for (std::string name : {"Get_Quota_Usage", "get_quota_usage ", " get_quota_usage", "get_quota", "get_quota_usage\n"}) {
    auto r = invoke_now(name);
    ASSERT_FALSE(r.ok()) << name;
    // The error embeds the name exactly as given, blank or newline included.
    EXPECT_EQ(r.error(), "Command " + name + " not found");
  }
}

TEST(Registry, ArgumentErrorsNameKeyCommandAndReason) {
  struct Case {
    json args;
    std::string expected;  // empty: accepted
  } cases[] = {
      {{{"channelId", "UC1"}, {"count", "5"}},
       "invalid args `count` for command `get_top_shorts_by_views`: invalid type: string \"5\", expected u32"},
      {{{"channelId", "UC1"}, {"count", -1}},
       "invalid args `count` for command `get_top_shorts_by_views`: invalid value: integer `-1`, expected u32"},
      {{{"channelId", "UC1"}},
       "invalid args `count` for command `get_top_shorts_by_views`: command get_top_shorts_by_views missing required key count"},
      {{{"channelId", nullptr}, {"count", 5}},
       "invalid args `channelId` for command `get_top_shorts_by_views`: invalid type: null, expected a string"},
      {{{"channelId", "UC1"}, {"count", 5}, {"offset", nullptr}}, ""},
  };
  // Keys are read in the order a command body would read them, stopping at the first failure, so
  // each expected text names only the first bad key; the case without count passes channelId and
  // then fails on count.
  for (const auto& c : cases) {
    CommandCall call{"get_top_shorts_by_views", c.args};
    CommandArgs args(call);
    std::string error;
    auto id = args.get<std::string>("channelId");
    if (!id.ok()) error = id.error();
    if (error.empty()) {
      auto count = args.get<uint32_t>("count");
      if (!count.ok()) error = count.error();
    }
    if (error.empty()) {
      // An explicit null for an optional key is accepted and gives an empty optional, while the
      // same null on the required channelId is a type error.
      auto offset = args.get<std::optional<uint32_t>>("offset");
      if (!offset.ok()) error = offset.error();
      else EXPECT_FALSE(offset->has_value());  // null counts as absent
    }
    EXPECT_EQ(error, c.expected) << c.args;
  }
}

TEST(Registry, ThrowingBodyIsAnsweredAndLoggedAsPanic) {
  testsupport::TempDir dir;
  // Points the state folder at a temp directory so the panic log lands where the test can read it;
  // the old value comes back when env is destroyed.
  testsupport::ScopedEnvVars env({{"XDG_STATE_HOME", dir.path()}});
  commands::CommandRow row{"boom", commands::CommandMode::Async,
                           [](const CommandCall&) -> core::Result<json> { throw std::runtime_error("index out of range"); }};
  // The body is run directly, bypassing dispatch, so the exception thrown inside it must come back
  // as an error Result rather than escape the call.
  auto r = commands::run_command_body(row, CommandCall{"boom", json::object()});
  const std::string text = "Application panic: command `boom` failed with an uncaught exception: index out of range";
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), text);
  std::ifstream in(dir.path() + "/com.quorvantis.app/startup_error.log");
  std::string line;
  std::getline(in, line);
  // The logged line has a 22-character prefix before the message, so only the rest is compared
  // with the returned error.
  EXPECT_EQ(line.substr(22), text);
}
