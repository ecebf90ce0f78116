// The window's downloads: which addresses are saved and under which name in the download folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/paths.hpp"
#include "shell/gui/downloads.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env_vars.hpp"

namespace fs = std::filesystem;

TEST(WindowDownloads, OnlyBlobAddressesOfTheOwnOriginAreSaved) {
  struct Case {
    const char* uri;
    bool saved;
  } cases[] = {
      {"blob:quorvantis-app://localhost/5b0c9a3e-1111-4222-8333-444455556666", true},
      {"blob:quorvantis-app://localhost.evil.example/5b0c9a3e", false},
      {"blob:https://example.com/5b0c9a3e", false},
      {"https://example.com/song.mp3", false},
      {"quorvantis-app://localhost/assets/x.mp3", false},
      {"blob:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_own_blob_uri(c.uri), c.saved) << c.uri;
}

// A taken name gets " (n)" before its extension, with n counting on past every taken number, so
// vault_17 becomes vault_17 (2). Path parts split by either slash are dropped, control characters
// are removed, and ".." or an empty name becomes "download".
TEST(WindowDownloads, TheOfferedNameIsKeptAndNumberedWhenTaken) {
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path();
  std::ofstream(dir / "vault_17.mp3") << "x";
  std::ofstream(dir / "vault_17 (1).mp3") << "x";
  std::ofstream(dir / "notes") << "x";
  struct Case {
    const char* offered;
    const char* saved;
  } cases[] = {
      {"vault_17.mp3", "vault_17 (2).mp3"},
      {"vault_18.mp3", "vault_18.mp3"},
      {"notes", "notes (1)"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\evil.mp3", "evil.mp3"},
      {"a\nb\t.mp3", "ab.mp3"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::download_destination(dir, c.offered), dir / c.saved) << c.offered;
}

// HOME points at a temporary folder and XDG_CONFIG_HOME is unset, so the folders come from
// $HOME/.config/user-dirs.dirs. While that file is absent the download folder is ~/Downloads; once
// it exists, $HOME in its values is expanded.
TEST(WindowDownloads, TheDownloadFolderFollowsTheUserDirsFile) {
  testsupport::TempDir tmp;
  const fs::path home = tmp.path();
  fs::create_directories(home / ".config");
  testsupport::ScopedEnvVars env({{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}});
  EXPECT_EQ(core::download_dir(), home / "Downloads");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(core::download_dir(), home / "Fetched");
  EXPECT_EQ(core::audio_dir(), home / "Tunes");
}
