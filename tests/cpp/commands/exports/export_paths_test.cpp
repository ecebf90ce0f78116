// The export tree's name rules and containment checks, on a real temporary export root.
#include "commands/exports/export_paths.hpp"

#include <gtest/gtest.h>

#include "cpp/commands/exports/exports_env.hpp"

using namespace commands;

namespace {

class ExportPaths : public testsupport::ExportsEnv {};

std::string status_text(const core::Status& s) { return s.ok() ? "<ok>" : s.error(); }
template <class T>
std::string result_text(const core::Result<T>& r) {
  if (!r.ok()) return r.error();
  if constexpr (std::is_same_v<T, fs::path>) return r->string();
  return "<ok>";
}

TEST(ExportNameRules, BareFileNames) {
  const std::string bad = "Invalid filename";
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "<ok>"}, {"notes", "<ok>"}, {"vault_12.mp3", "<ok>"}, {"A-b_9.MP3", "<ok>"},
      {"", "Filename cannot be empty"}, {"notes.", bad}, {".mp3", bad}, {"a.b.c", bad}, {"my notes.txt", bad},
      {"notes.t-t", bad}, {"x..y", bad}, {"na\xC3\xAFve.txt", bad}, {"C:/Quorvantis/exports/vault/vault_12.mp3", bad},
      {"a\\b", bad}, {"..", bad}, {".", bad}, {std::string("vault_1.mp3\0.txt", 16), bad}, {std::string("a\0", 2), bad},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(status_text(validate_bare_file_name(name)), expected) << name;
}

TEST(ExportNameRules, SessionIds) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc-123_X", "<ok>"}, {"session_1734190000000", "<ok>"}, {"", "session ID cannot be empty"},
      {"a.b", "Invalid session ID"}, {"a/b", "Invalid session ID"}, {"a b", "Invalid session ID"},
      {"..", "Invalid session ID"}, {"a\\b", "Invalid session ID"}, {"\xC3\xA9", "Invalid session ID"},
      {std::string("s1\0x", 4), "Invalid session ID"},
  };
  for (const auto& [id, expected] : cases)
    EXPECT_EQ(status_text(validate_id_component(id, kSessionIdLabel)), expected) << id;
}

TEST_F(ExportPaths, LineFileIsInTheCanonicalTempFolderWhichItCreates) {
  // The root reached through a link: answers name the resolved folder, never the link.
  fs::create_directories(dir_.path() + "/real");
  fs::create_directory_symlink(dir_.path() + "/real", root());
  auto path = line_audio_file_path("s1", 0);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, real(dir_.path() + "/real") / "audio" / "temp" / "s1_0.mp3");
  EXPECT_TRUE(fs::is_directory(temp_folder()));
  EXPECT_EQ(line_audio_file_path("s1", 4294967295u)->filename(), "s1_4294967295.mp3");
  EXPECT_EQ(result_text(line_audio_file_path("a.b", 0)), "Invalid session ID");

  // A line file that is a link out of the folder is refused.
  put_file(dir_.path() + "/elsewhere.mp3", "x");
  fs::create_symlink(dir_.path() + "/elsewhere.mp3", temp_folder() / "s2_0.mp3");
  EXPECT_EQ(result_text(line_audio_file_path("s2", 0)), "Resolved path escapes intended directory");
}

TEST_F(ExportPaths, FolderFailuresNameTheFolder) {
  // The root is a file: nothing can be created below it, and the folder check comes before the id.
  put_file(root(), "not a folder");
  EXPECT_EQ(result_text(line_audio_file_path("a/b", 0)), "Failed to create audio temp directory: Not a directory");
  EXPECT_EQ(result_text(vault_file_path("x.mp3")), "Failed to create vault directory: Not a directory");
  // The name rule comes before any folder work.
  EXPECT_EQ(result_text(vault_file_path("a b")), "Invalid filename");
}

TEST_F(ExportPaths, LinksOutOfTheirFolderAreRefused) {
  put_file(dir_.path() + "/outside.mp3", "x");
  ASSERT_TRUE(vault_dir().ok());
  fs::create_symlink(dir_.path() + "/outside.mp3", root() / "vault" / "vault_1.mp3");
  fs::create_symlink(dir_.path() + "/outside.mp3", root() / "notes.txt");
  EXPECT_EQ(result_text(vault_file_path("vault_1.mp3")), "Resolved path escapes intended directory");
  EXPECT_EQ(result_text(resolve_export_path("notes.txt")), "Resolved path escapes exports directory");
  EXPECT_EQ(result_text(resolve_export_path("new.txt")), (real(root()) / "new.txt").string());
  // A folder named vault2 does not lie inside vault.
  EXPECT_FALSE(lies_inside("/a/vault2/x", "/a/vault"));
  EXPECT_TRUE(lies_inside("/a/vault", "/a/vault"));
}

TEST_F(ExportPaths, PlaybackPaths) {
  // A missing file is refused before any folder is created.
  EXPECT_EQ(result_text(validate_playback_path(dir_.path() + "/missing.mp3")),
            "Failed to resolve audio file path: No such file or directory");
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(result_text(validate_playback_path("")), "Audio file path cannot be empty");

  // A file elsewhere: the three folders are created, and the answer refuses it.
  put_file(dir_.path() + "/elsewhere.mp3", "x");
  const std::string outside = "Audio file path is outside the allowed directories";
  EXPECT_EQ(result_text(validate_playback_path(dir_.path() + "/elsewhere.mp3")), outside);
  for (const char* sub : {"audio/temp", "audio", "vault"}) EXPECT_TRUE(fs::is_directory(root() / sub)) << sub;

  // The root itself is not an allowed folder.
  put_file(root() / "notes.mp3", "x");
  EXPECT_EQ(result_text(validate_playback_path((root() / "notes.mp3").string())), outside);

  // Files in the three folders are admitted in canonical form, whatever their kind.
  put_file(temp_folder() / "s1_0.mp3", "x");
  put_file(root() / "audio" / "voice.txt", "x");
  put_file(root() / "vault" / "vault_1.mp3", "x");
  for (auto p : {temp_folder() / "s1_0.mp3", root() / "audio" / "voice.txt", root() / "vault" / "vault_1.mp3"})
    EXPECT_EQ(result_text(validate_playback_path((root() / "vault" / ".." / p.lexically_relative(root())).string())),
              real(p).string());

  // A NUL byte never cuts a path short: the text names no file, whatever lies before the NUL.
  const std::string no_file = "Failed to resolve audio file path: No such file or directory";
  for (const fs::path& p : {temp_folder() / "s1_0.mp3", root() / "vault" / "vault_1.mp3"}) {
    for (const std::string& tail : {std::string("\0.txt", 5), std::string(1, '\0')})
      EXPECT_EQ(result_text(validate_playback_path(p.string() + tail)), no_file) << p;
  }

  // A link in the vault that points out of it resolves outside.
  fs::create_symlink(dir_.path() + "/elsewhere.mp3", root() / "vault" / "link.mp3");
  EXPECT_EQ(result_text(validate_playback_path((root() / "vault" / "link.mp3").string())), outside);
}

}  // namespace
