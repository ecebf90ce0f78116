// GTK and WebKitGTK live in the window module, which only a window start loads: serve mode runs
// without them, also with a display at hand and when a page asks for a dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/child_process.hpp"
#include "support/served_app.hpp"

namespace {
std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(WindowModule, ServeModeNeverLoadsGtkOrWebKit) {
  testsupport::TempDir dir;
  auto env = testsupport::isolated_app_env(dir.path());
  env["DISPLAY"] = ":0";  // a display to use, were serve mode to look for one
  testsupport::ServedApp app(QUORVANTIS_BIN, env);
  ASSERT_TRUE(app.ok()) << app.error();
  // The dialog plugin asks whether a window exists; in serve mode that must not load the module.
  auto answer = app.call("plugin:dialog|message", {{"message", "hello"}});
  EXPECT_EQ(answer.status, 400) << answer.body.dump();
  const std::string maps = mapped_files(app.process().pid());
  ASSERT_NE(maps.find("quorvantis"), std::string::npos) << "the process's maps could not be read";
  for (const char* library : {"libquorvantis-window", "libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded in serve mode";
}
