// The opener: the address scope, and xdg-open started without a shell with the address as one argument.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plugin_test_support.hpp"

namespace fs = std::filesystem;
using plugintest::call;

namespace {
// A stand-in xdg-open that records its arguments, one per line.
std::string install_recording_xdg_open(const std::string& dir) {
  // The script sits under the name xdg-open so that a PATH lookup finds it; it writes each
  // argument on its own line to a temp file and only then renames that file to the .args path, so
  // a reader never sees a half-written list.
  std::string script = dir + "/xdg-open";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "/bin/mv \"$0.args.tmp\" \"$0.args\"\n";
  // owner_all includes the execute bit; without it the script could not be started.
  fs::permissions(script, fs::perms::owner_all);
  return script + ".args";
}

std::string wait_for_file(const std::string& path) {
  // Polls up to 500 times at 10 ms, about five seconds, because the opener does not wait for
  // xdg-open; on time-out slurp reads a missing file and returns an empty string, so the
  // comparison fails instead of hanging.
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return plugintest::slurp(path);
}
}  // namespace

TEST(OpenerPlugin, RefusesAddressesOutsideTheScope) {
  plugintest::IsolatedApp app;
  testsupport::TempDir bin;
  std::string args_file = install_recording_xdg_open(bin.path());
  plugintest::ScopedEnv path({{"PATH", bin.path()}});
  struct Case {
    plugintest::json args;
    std::string error;
  } cases[] = {
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "quorvantis://auth/callback"}}, "Not allowed to open url quorvantis://auth/callback"},
      {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {{{"url", "HTTPS-like:https://x"}}, "Not allowed to open url HTTPS-like:https://x"},
      {{{"url", "https://example.com/\n--help"}}, "Not allowed to open url https://example.com/\n--help"},
      {{{"url", "https://example.com"}, {"with", "sh"}}, "Not allowed to open url https://example.com with sh"},
  };
  // Every case must be refused with the exact message, including the address with an embedded
  // newline and the extra "with" program.
  for (const auto& c : cases) {
    auto r = call("plugin:opener|open_url", c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  // Had any refused case reached xdg-open, the script would have written the args file.
  EXPECT_FALSE(fs::exists(args_file));
}

TEST(OpenerPlugin, HandsAnAllowedAddressToXdgOpenAsOneArgument) {
  testsupport::TempDir bin;
  std::string args_file = install_recording_xdg_open(bin.path());
  // The relative entry is listed first; the expected output must still come from the script in the
  // absolute folder.
  plugintest::ScopedEnv path({{"PATH", "relative/bin:" + bin.path()}});
  // The address holds a space, a semicolon, a command substitution, an ampersand and quotes; a
  // shell parsing it would split it into several lines and create pwned in the working folder.
  const std::string url = "https://example.com/a b;$(touch pwned)&c=\"d\"";
  ASSERT_TRUE(call("plugin:opener|open_url", {{"url", url}}).ok());
  EXPECT_EQ(wait_for_file(args_file), url + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(OpenerPlugin, RevealsAnItemByOpeningItsFolderInsideTheScopeOnly) {
  plugintest::IsolatedApp app;
  testsupport::TempDir bin;
  std::string args_file = install_recording_xdg_open(bin.path());
  plugintest::ScopedEnv path({{"PATH", bin.path()}});
  fs::create_directories(app.exports() + "/vault");
  std::ofstream(app.exports() + "/vault/take.mp3") << "x";
  // HOME lies outside the scope, and the refusal names the path.
  auto outside = call("plugin:opener|reveal_item_in_dir", {{"path", app.home()}});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "forbidden path: " + app.home());
  ASSERT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"path", app.exports() + "/vault/take.mp3"}}).ok());
  // xdg-open receives the canonical path of the item's folder, not the file itself.
  EXPECT_EQ(wait_for_file(args_file), fs::canonical(app.exports() + "/vault").string() + "\n");
}
