// A file picked in an open dialog after a restart of the real program (serve mode): readable again only
// while the stored VoiceLab session names it as its music, and never through a path the page wrote on
// its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "plugin_test_support.hpp"
#include "serve_app.hpp"

namespace fs = std::filesystem;
using plugintest::json;

namespace {
constexpr const char* kDb = "sqlite:quorvantis.db";

class PickedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = testsupport::isolated_app_env(dir_.path());
    outside_ = dir_.path() + "/outside";
    fs::create_directories(outside_);
    for (const char* name : {"song.mp3", "other.mp3", "secret.txt"}) std::ofstream(outside_ + "/" + name) << "ID3";
  }

  // A new start of the program on the same folders; the previous one ends first.
  plugintest::ServeApp& start(std::map<std::string, std::string> extra = {}) {
    app_.reset();
    auto env = env_;
    for (auto& [k, v] : extra) env[k] = v;
    app_ = std::make_unique<plugintest::ServeApp>(env);
    EXPECT_NE(app_->port, 0) << app_->proc.stderr_text();
    return *app_;
  }

  // What the page itself can do: write the session row naming any path as its music.
  void name_as_music(plugintest::ServeApp& app, const std::string& path) {
    ASSERT_TRUE(app.call("plugin:sql|load", {{"db", kDb}}).ok());
    ASSERT_TRUE(app.call("plugin:sql|execute",
                         {{"db", kDb},
                          {"query",
                           "CREATE TABLE IF NOT EXISTS voicelab_session (id INTEGER PRIMARY KEY CHECK (id = 1), session_id "
                           "TEXT NOT NULL, lines_json TEXT NOT NULL, music_file_path TEXT)"},
                          {"values", json::array()}})
                    .ok());
    auto saved = app.call("plugin:sql|execute",
                          {{"db", kDb},
                           {"query",
                            "INSERT INTO voicelab_session (id, session_id, lines_json, music_file_path) VALUES (1, 's', "
                            "'[]', ?) ON CONFLICT(id) DO UPDATE SET music_file_path = excluded.music_file_path"},
                           {"values", json::array({path})}});
    ASSERT_TRUE(saved.ok()) << saved.error();
  }

  // One run in which the user picks song.mp3 in the open dialog and the session names it as its music.
  void pick_song_as_music() {
    auto& app = start({{"QUORVANTIS_DIALOG_ANSWER", json(outside_ + "/song.mp3").dump()}});
    ASSERT_TRUE(app.call("plugin:dialog|open", {{"options", json::object()}}).ok());
    name_as_music(app, outside_ + "/song.mp3");
  }

  bool readable(plugintest::ServeApp& app, const std::string& name) {
    return app.call("plugin:fs|read_file", {{"path", outside_ + "/" + name}}).ok();
  }

  testsupport::TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string outside_;
  std::unique_ptr<plugintest::ServeApp> app_;
};
}  // namespace

TEST_F(PickedFiles, OnlyTheSessionsOwnPickIsReadableAfterARestart) {
  {
    auto& app = start({{"QUORVANTIS_DIALOG_ANSWER", json({outside_ + "/song.mp3", outside_ + "/other.mp3"}).dump()}});
    ASSERT_TRUE(app.call("plugin:dialog|open", {{"options", {{"multiple", true}}}}).ok());
    EXPECT_TRUE(readable(app, "song.mp3"));
    EXPECT_TRUE(readable(app, "other.mp3"));
    // Another spelling of the same path: it is resolved before it is compared.
    name_as_music(app, outside_ + "/../outside/song.mp3");
    // The record of picks lies outside the scope: the page can neither write nor read it.
    const std::string record = env_["XDG_STATE_HOME"] + "/com.quorvantis.app/picked_files.json";
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(app.call("plugin:fs|write_file", {{"path", record}, {"data", json::array({'[', ']'})}}).error(),
              "forbidden path: " + record);
    EXPECT_FALSE(app.call("plugin:fs|read_file", {{"path", record}}).ok());
  }
  {
    auto& app = start();
    EXPECT_TRUE(readable(app, "song.mp3"));
    EXPECT_FALSE(readable(app, "other.mp3"));  // picked, but no session names it
    EXPECT_FALSE(readable(app, "secret.txt"));
    EXPECT_EQ(app.call("plugin:fs|write_file", {{"path", outside_ + "/song.mp3"}, {"data", json::array({1})}}).error(),
              "forbidden path: " + outside_ + "/song.mp3");
    // The page names another file: one never picked, then one picked earlier but forgotten at the restart.
    name_as_music(app, outside_ + "/secret.txt");
  }
  {
    auto& app = start();
    EXPECT_FALSE(readable(app, "secret.txt"));
    EXPECT_FALSE(readable(app, "song.mp3"));  // no longer named: forgotten
    name_as_music(app, outside_ + "/other.mp3");
  }
  auto& app = start();
  EXPECT_FALSE(readable(app, "other.mp3"));
}

TEST_F(PickedFiles, APickReplacedByALinkIsNotGrantedAgain) {
  pick_song_as_music();
  // Between the runs the picked file becomes a link to another file.
  fs::remove(outside_ + "/song.mp3");
  fs::create_symlink(outside_ + "/secret.txt", outside_ + "/song.mp3");
  auto& app = start();
  EXPECT_FALSE(readable(app, "song.mp3"));
  EXPECT_FALSE(readable(app, "secret.txt"));
}

TEST_F(PickedFiles, APickThatIsGoneReadsAsGoneNotAsForbidden) {
  pick_song_as_music();
  fs::remove(outside_ + "/song.mp3");
  auto& app = start();
  // The page can tell the user that the file is gone, not that it may not look.
  EXPECT_EQ(app.call("plugin:fs|exists", {{"path", outside_ + "/song.mp3"}}).value(), false);
  EXPECT_EQ(app.call("plugin:fs|exists", {{"path", outside_ + "/other.mp3"}}).error(),
            "forbidden path: " + outside_ + "/other.mp3");
}
