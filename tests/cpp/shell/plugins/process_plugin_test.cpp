// Exit and restart of the real program (serve mode).
#include <gtest/gtest.h>

#include "plugin_test_support.hpp"
#include "serve_app.hpp"

TEST(ProcessPlugin, RestartStartsTheProgramAgainWithItsArguments) {
  testsupport::TempDir dir;
  plugintest::ServeApp app(testsupport::isolated_app_env(dir.path()));
  ASSERT_NE(app.port, 0) << app.proc.stderr_text();
  const std::string first_token = app.token;
  (void)app.call("plugin:process|restart");  // no answer: the process image is replaced
  app.read_address();
  ASSERT_NE(app.port, 0) << app.proc.stderr_text();
  EXPECT_NE(app.token, first_token);
  EXPECT_EQ(app.call("plugin:app|version").value(), "1.0.0");
  // Still the same process, and SIGTERM still ends it (signals are not left blocked by the restart).
  EXPECT_EQ(app.proc.stop(SIGTERM), 0);
}

TEST(ProcessPlugin, ExitEndsTheProgramWithTheGivenCode) {
  testsupport::TempDir dir;
  plugintest::ServeApp app(testsupport::isolated_app_env(dir.path()));
  ASSERT_NE(app.port, 0);
  (void)app.call("plugin:process|exit", {{"code", 7}});
  EXPECT_EQ(app.proc.wait(std::chrono::seconds(10)), 7);
}
