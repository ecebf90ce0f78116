// The permission set: commands outside the grant, and callers other than the application's own page.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "plugin_test_support.hpp"
#include "shell/events/event_hub.hpp"

using plugintest::call;
using plugintest::json;

// Every command here lies outside the grant, and each gets the same refusal naming it; the path
// argument is identical for all of them, so only the command name shapes the answer.
TEST(AccessRefusals, CommandsOutsideTheGrantAreRefusedByName) {
  for (const char* command : {"plugin:fs|remove", "plugin:fs|rename", "plugin:fs|read", "plugin:deep-link|get_current",
                              "plugin:shell|execute", "plugin:secret|export"}) {
    auto r = call(command, {{"path", "/tmp/x"}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), fmt::format("Command {} not allowed by ACL", command));
  }
}

// Each caller differs from the accepted one in a single way: another window label with the second
// field true, the main label with it false, or an empty label.
TEST(AccessRefusals, OnlyTheMainWindowsLocalPageReachesPluginsAndApplicationCommands) {
  struct Case {
    shell::Caller caller;
  } callers[] = {{{"other", true}}, {{"main", false}}, {{"", true}}};
  for (const auto& c : callers) {
    for (const char* command : {"plugin:app|version", "plugin:secret|protect", "get_quota_usage"}) {
      auto r = call(command, {{"value", "x"}}, c.caller);
      ASSERT_FALSE(r.ok()) << command << " from " << c.caller.window_label;
      EXPECT_EQ(r.error(), fmt::format("Command {} not allowed by ACL", command));
    }
  }
  // The same calls from the main window's own page go through.
  EXPECT_EQ(call("plugin:app|version").value(), "1.0.0");
  EXPECT_TRUE(call("get_quota_usage").ok());
}

TEST(AppPlugin, AnswersTheApplicationsIdentity) {
  EXPECT_EQ(call("plugin:app|version").value(), "1.0.0");
  EXPECT_EQ(call("plugin:app|name").value(), "Quorvantis");
  EXPECT_EQ(call("plugin:app|identifier").value(), "com.quorvantis.app");
}

// Listen answers with the handler number it was given, and an event name holding a space and a
// newline is refused.
TEST(EventPlugin, ListenAnswersTheHandlerIdAndEmitReachesEverySink) {
  EXPECT_EQ(call("plugin:event|listen", {{"event", "deep-link-received"}, {"handler", 7}}).value(), 7);
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "deep-link-received"}, {"handler", 7}}).ok());
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name\n"}, {"handler", 1}}).ok());

  std::vector<std::pair<std::string, json>> seen;
  int sink = shell::add_event_sink([&](const std::string& e, const json& p) { seen.emplace_back(e, p); });
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "page-said"}, {"payload", {{"n", 1}}}}).ok());
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", "main"}, {"event", "page-said"}, {"payload", 2}}).ok());
  // The sink is removed before the assertions below, so a failing ASSERT cannot leave a sink
  // registered that captures the local vector.
  shell::remove_event_sink(sink);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, json>{"page-said", {{"n", 1}}}));
  // Only the payload of the emit_to event is compared here, not its event name.
  EXPECT_EQ(seen[1].second, 2);
}
