// Line files, exports, vault audio and text exports through the registered commands, on a real
// temporary export root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "commands/exports/export_files.hpp"
#include "core/base64.hpp"
#include "core/beneath.hpp"
#include "core/file_replacement.hpp"
#include "cpp/commands/exports/exports_env.hpp"
#include "support/address_space_limit.hpp"
#include "support/file_size_limit.hpp"
#include "support/file_text.hpp"

using core::json;
using testsupport::call_command;
using testsupport::error_of;
namespace fs = std::filesystem;

namespace {

class ExportFiles : public testsupport::ExportsEnv {
 protected:
  std::vector<std::string> temp_names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(temp_folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ExportFiles, LineAudioPath) {
  EXPECT_EQ(*call_command("get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", 0}}), json(nullptr));
  EXPECT_TRUE(fs::is_directory(temp_folder()));  // created on the way
  put_file(temp_folder() / "s1_3.mp3", "abc");
  EXPECT_EQ(*call_command("get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", 3}}),
            json(real(temp_folder() / "s1_3.mp3").string()));
  EXPECT_EQ(error_of(call_command("get_line_audio_path", {{"sessionId", ""}, {"lineIndex", 0}})),
            "session ID cannot be empty");
  EXPECT_EQ(error_of(call_command("get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", -1}})),
            "invalid args `lineIndex` for command `get_line_audio_path`: invalid value: integer `-1`, expected u32");
}

TEST_F(ExportFiles, ClearSessionAudio) {
  // No folder: nothing to do, and nothing is created.
  EXPECT_EQ(*call_command("clear_session_audio", {{"sessionId", "s1"}}), json(nullptr));
  EXPECT_FALSE(fs::exists(temp_folder()));

  for (const char* name : {"s1_0.mp3", "s1_12.mp3", "s1_x_0.mp3", "s10_0.mp3", "s2_0.mp3"})
    put_file(temp_folder() / name, "x");
  fs::create_directories(temp_folder() / "s1_folder");  // folders are never removed
  EXPECT_EQ(*call_command("clear_session_audio", {{"sessionId", "s1"}}), json(nullptr));
  EXPECT_EQ(temp_names(), (std::vector<std::string>{"s10_0.mp3", "s1_folder", "s2_0.mp3"}));
  EXPECT_EQ(error_of(call_command("clear_session_audio", {{"sessionId", "s1."}})), "Invalid session ID");
}

TEST_F(ExportFiles, FullExportJoinsTheLineFilesByteForByte) {
  const std::string a(100, 'a'), b(200, 'b');
  put_file(temp_folder() / "s1_0.mp3", a);
  put_file(temp_folder() / "s1_1.mp3", b);
  auto r = call_command("export_full_audio", {{"sessionId", "s1"}, {"lineCount", 2}});
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string path = (*r)["file_path"];
  EXPECT_TRUE(std::regex_match(path, std::regex(real(root() / "audio").string() + "/voice_s1_\\d{8}_\\d{6}\\.mp3")))
      << path;
  EXPECT_EQ(testsupport::read_whole_file(path), a + b);
  EXPECT_EQ(*r, json({{"success", true}, {"file_path", path}, {"message", "Exported 2 lines to " + path}}));
  // Only the export: no temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "audio"), fs::directory_iterator()), 2);  // + temp/
}

TEST_F(ExportFiles, ExportsCheckEveryLineBeforeWriting) {
  put_file(temp_folder() / "s1_0.mp3", "x");
  put_file(temp_folder() / "s1_2.mp3", "x");
  put_file(temp_folder() / "s2_0.mp3", "x");
  put_file(temp_folder() / "s2_1.mp3", "x");
  struct Case {
    json args;
    std::string expected;
  } cases[] = {
      {{{"sessionId", "s1"}, {"lineCount", 3}}, "Missing audio for line 1. Please generate all lines first."},
      {{{"sessionId", "s1"}, {"lineCount", 0}}, "No audio files to export"},
      // The largest count: lines are checked one by one, nothing is set aside for the count.
      {{{"sessionId", "s2"}, {"lineCount", 4294967295u}}, "Missing audio for line 2. Please generate all lines first."},
      {{{"sessionId", "a/b"}, {"lineCount", 1}}, "Invalid session ID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(call_command("export_full_audio", c.args)), c.expected);
    json vault_args = c.args;
    vault_args["vaultId"] = 7;
    EXPECT_EQ(error_of(call_command("export_audio_to_vault", vault_args)), c.expected);
  }
  EXPECT_TRUE(fs::is_empty(root() / "vault"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "audio"), fs::directory_iterator()), 1);  // temp/ only
}

TEST_F(ExportFiles, VaultExportReplacesAndAFailedOneKeepsTheOldFile) {
  put_file(temp_folder() / "s1_0.mp3", "first");
  put_file(temp_folder() / "s1_1.mp3", "second");
  auto r = call_command("export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 2}, {"vaultId", 7}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json::parse(R"({"success":true,"file_path":"vault_7.mp3","message":"Exported 2 lines to vault"})"));
  EXPECT_EQ(testsupport::read_whole_file(root() / "vault" / "vault_7.mp3"), "firstsecond");

  put_file(temp_folder() / "s1_0.mp3", "again");
  ASSERT_TRUE(call_command("export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 1}, {"vaultId", 7}}).ok());
  EXPECT_EQ(testsupport::read_whole_file(root() / "vault" / "vault_7.mp3"), "again");

  // A write that fails after the output was begun (the disk is full): the vault file stays as it was.
  {
    testsupport::FileSizeLimit limit(8);
    EXPECT_EQ(error_of(call_command("export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 2}, {"vaultId", 7}})),
              "Failed to write to output file: File too large");
  }
  EXPECT_EQ(testsupport::read_whole_file(root() / "vault" / "vault_7.mp3"), "again");
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "vault"), fs::directory_iterator()), 1);

  // Negative ids name their own file.
  EXPECT_EQ((*call_command("export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 1}, {"vaultId", -3}}))
                ["file_path"],
            "vault_-3.mp3");
}

TEST_F(ExportFiles, VaultAudioFindAndDelete) {
  EXPECT_EQ(*call_command("get_vault_audio_path", {{"filename", "vault_7.mp3"}}), json(nullptr));
  EXPECT_EQ(*call_command("delete_vault_audio", {{"filename", "vault_7.mp3"}}), json(nullptr));
  put_file(root() / "vault" / "vault_7.mp3", "x");
  EXPECT_EQ(*call_command("get_vault_audio_path", {{"filename", "vault_7.mp3"}}),
            json(real(root() / "vault" / "vault_7.mp3").string()));
  const std::string full = (root() / "vault" / "vault_7.mp3").string();
  EXPECT_EQ(error_of(call_command("delete_vault_audio", {{"filename", full}})), "Invalid filename");
  EXPECT_TRUE(fs::exists(full));
  EXPECT_EQ(*call_command("delete_vault_audio", {{"filename", "vault_7.mp3"}}), json(nullptr));
  EXPECT_FALSE(fs::exists(full));
}

TEST_F(ExportFiles, TextExportAndTheRoot) {
  // The root in its plain form, also on the call that creates it.
  EXPECT_EQ(*call_command("get_exports_path", json::object()), json(root().string()));
  EXPECT_TRUE(fs::is_directory(root()));
  auto r = call_command("export_file", {{"content", "hello"}, {"filename", "notes.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string path = real(root() / "notes.txt").string();
  EXPECT_EQ(*r, json({{"success", true}, {"file_path", path}, {"message", "Successfully exported to " + path}}));
  EXPECT_EQ(testsupport::read_whole_file(path), "hello");
  EXPECT_EQ(error_of(call_command("export_file", {{"content", "x"}, {"filename", "../x.txt"}})), "Invalid filename");
}

// Links planted in the tree (for a folder or for a file) never take a write, a read, a delete or an
// answered path out of it; both with the kernel's resolution and with the walk that stands in for it.
TEST_F(ExportFiles, LinksPlantedInTheTreeLeadNowhere) {
  const fs::path outside = fs::path(dir_.path()) / "outside";
  const std::string folder_link = "it is a link, which is not followed here";
  const std::string escapes = "Resolved path escapes intended directory";
  enum Plant { kTempFolder, kAudioFolder, kVaultFolder, kLineFile, kVaultFile };
  struct Case {
    Plant plant;
    std::string command;
    json args;
    std::string expected;
  } cases[] = {
      {kTempFolder, "clear_session_audio", {{"sessionId", "s1"}}, "Failed to read cache directory: " + folder_link},
      {kTempFolder, "get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", 0}},
       "Failed to resolve audio temp directory: " + folder_link},
      {kTempFolder, "export_full_audio", {{"sessionId", "s1"}, {"lineCount", 1}},
       "Failed to resolve audio temp directory: " + folder_link},
      {kTempFolder, "play_audio_file", {{"filePath", (temp_folder() / "s1_0.mp3").string()}},
       "Failed to resolve audio temp directory: " + folder_link},
      {kAudioFolder, "get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", 0}},
       "Failed to resolve audio temp directory: " + folder_link},
      {kAudioFolder, "export_full_audio", {{"sessionId", "s1"}, {"lineCount", 1}},
       "Failed to resolve audio exports directory: " + folder_link},
      {kVaultFolder, "delete_vault_audio", {{"filename", "vault_7.mp3"}}, "Failed to resolve vault directory: " + folder_link},
      {kVaultFolder, "get_vault_audio_path", {{"filename", "vault_7.mp3"}},
       "Failed to resolve vault directory: " + folder_link},
      {kVaultFolder, "export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 1}, {"vaultId", 7}},
       "Failed to resolve vault directory: " + folder_link},
      {kLineFile, "export_full_audio", {{"sessionId", "s1"}, {"lineCount", 1}}, escapes},
      {kLineFile, "get_line_audio_path", {{"sessionId", "s1"}, {"lineIndex", 0}}, escapes},
      {kVaultFile, "delete_vault_audio", {{"filename", "vault_7.mp3"}}, escapes},
      {kVaultFile, "get_vault_audio_path", {{"filename", "vault_7.mp3"}}, escapes},
      {kVaultFile, "export_audio_to_vault", {{"sessionId", "s2"}, {"lineCount", 1}, {"vaultId", 7}}, escapes},
  };
  auto outside_files = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(outside))
      if (e.is_regular_file()) out.push_back(e.path().lexically_relative(outside).string() + "=" + testsupport::read_whole_file(e.path()));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (bool walk : {false, true}) {
    core::use_beneath_walk_for_tests(walk);
    for (const auto& c : cases) {
      fs::remove_all(root());
      fs::remove_all(outside);
      for (const char* name : {"s1_0.mp3", "vault_7.mp3", "temp/s1_0.mp3"}) put_file(outside / name, "victim");
      put_file(temp_folder() / "s2_0.mp3", "line");
      fs::create_directories(root() / "vault");
      switch (c.plant) {
        case kTempFolder:
          fs::remove_all(temp_folder());
          fs::create_directory_symlink(outside, temp_folder());
          break;
        case kAudioFolder:
          fs::remove_all(root() / "audio");
          fs::create_directory_symlink(outside, root() / "audio");
          break;
        case kVaultFolder:
          fs::remove_all(root() / "vault");
          fs::create_directory_symlink(outside, root() / "vault");
          break;
        case kLineFile: fs::create_symlink(outside / "s1_0.mp3", temp_folder() / "s1_0.mp3"); break;
        case kVaultFile: fs::create_symlink(outside / "vault_7.mp3", root() / "vault" / "vault_7.mp3"); break;
      }
      const auto before = outside_files();
      EXPECT_EQ(error_of(call_command(c.command, c.args)), c.expected) << c.command << " " << c.plant << " walk " << walk;
      EXPECT_EQ(outside_files(), before) << c.command << " " << c.plant << " walk " << walk;
    }
  }
  core::use_beneath_walk_for_tests(false);
}

// Only regular files of the three voice folders are answered; every other path answers null, for the
// page to read it through the fs plugin (with that plugin's scope and error texts).
TEST_F(ExportFiles, LineAudioFilesAnswerTheVoiceFoldersFilesAndNullForTheRest) {
  // Reading makes no folder: a missing vault folder is what an export must find missing.
  EXPECT_EQ(*call_command("read_line_audio_files", {{"paths", {(temp_folder() / "s1_0.mp3").string()}}}), json::array({nullptr}));
  EXPECT_FALSE(fs::exists(root()));
  const fs::path outside = fs::path(dir_.path()) / "outside.mp3";
  put_file(outside, "victim");
  put_file(temp_folder() / "s1_0.mp3", std::string("\x00\xff\x01", 3));
  put_file(root() / "audio" / "voice_s1.mp3", "exported");
  put_file(root() / "vault" / "vault_7.mp3", "vault");
  put_file(root() / "notes.txt", "text export");
  fs::create_symlink(outside, temp_folder() / "s1_1.mp3");
  fs::create_directory(temp_folder() / "s1_2.mp3");
  ASSERT_EQ(::mkfifo((temp_folder() / "s1_3.mp3").c_str(), 0600), 0);
  const struct {
    fs::path path;
    json expected;
  } cases[] = {
      {temp_folder() / "s1_0.mp3", "AP8B"},
      {root() / "audio" / "voice_s1.mp3", "ZXhwb3J0ZWQ="},
      {root() / "vault" / "vault_7.mp3", "dmF1bHQ="},
      {temp_folder() / ".." / "temp" / "s1_0.mp3", "AP8B"},
      {temp_folder() / "s1_9.mp3", nullptr},   // missing
      {root() / "notes.txt", nullptr},         // the exports root is no voice folder
      {outside, nullptr},
      {temp_folder() / "s1_1.mp3", nullptr},   // a link leading out
      {temp_folder() / "s1_2.mp3", nullptr},   // a folder
      {temp_folder() / "s1_3.mp3", nullptr},   // a pipe, never waited on
      {"", nullptr},
  };
  json paths = json::array(), expected = json::array();
  for (const auto& c : cases) {
    paths.push_back(c.path.string());
    expected.push_back(c.expected);
  }
  EXPECT_EQ(*call_command("read_line_audio_files", {{"paths", paths}}), expected);
  EXPECT_EQ(*call_command("read_line_audio_files", {{"paths", json::array()}}), json::array());
  // The same paths as bytes (separated by NUL) are answered as bytes: first per path its length (4
  // bytes, little-endian; 0xFFFFFFFF for a path answered null above), then the files' bytes in order.
  std::vector<uint8_t> joined, packed, contents;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = cases[i].path.string();
    if (i > 0) joined.push_back(0);
    joined.insert(joined.end(), path.begin(), path.end());
    const std::optional<std::string> bytes =
        cases[i].expected.is_null() ? std::nullopt : std::optional<std::string>(*core::base64_decode(cases[i].expected.get<std::string>()));
    const uint32_t length = bytes ? static_cast<uint32_t>(bytes->size()) : 0xFFFFFFFFu;
    for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<uint8_t>(length >> shift));
    if (bytes) contents.insert(contents.end(), bytes->begin(), bytes->end());
  }
  packed.insert(packed.end(), contents.begin(), contents.end());
  const json as_bytes = *call_command("read_line_audio_files", {{"paths", json::binary(joined)}});
  ASSERT_TRUE(as_bytes.is_binary());
  EXPECT_EQ(as_bytes.get_binary(), packed);
  EXPECT_EQ(call_command("read_line_audio_files", {{"paths", json::binary({})}})->get_binary(), std::vector<uint8_t>{});
  EXPECT_EQ(error_of(call_command("read_line_audio_files", {{"paths", "s1_0.mp3"}})).rfind("invalid args `paths`", 0), 0u);
  // Past the bytes of one call, the rest is left to file-by-file reads.
  const std::string first = (temp_folder() / "s1_0.mp3").string(), vault = (root() / "vault" / "vault_7.mp3").string();
  auto capped = commands::read_line_audio_files({first, vault, first}, 4);
  ASSERT_EQ(capped.size(), 3u);
  EXPECT_EQ(capped[0], std::optional<std::string>(std::string("\x00\xff\x01", 3)));
  EXPECT_EQ(capped[1], std::nullopt);
  EXPECT_EQ(capped[2], std::nullopt);
}

// A line file far larger than a call's bytes is refused on its size before any of it is read, and an
// export joins line files of any size a piece at a time: neither takes the file into memory. (A sparse
// 3 GiB file costs no disk; the child may grow by 512 MiB only, and the export's output may not pass
// 64 MiB.)
TEST_F(ExportFiles, AHugeLineFileIsNeverReadIntoMemory) {
  constexpr off_t kHuge = off_t{3} << 30;
  put_file(temp_folder() / "s1_0.mp3", "");
  put_file(temp_folder() / "s1_1.mp3", "small");
  ASSERT_EQ(::truncate((temp_folder() / "s1_0.mp3").c_str(), kHuge), 0);
  const std::string huge = (temp_folder() / "s1_0.mp3").string(), small = (temp_folder() / "s1_1.mp3").string();
  const int status = testsupport::run_with_address_space_headroom(size_t{512} << 20, [&] {
    auto read = commands::read_line_audio_files({huge, small}, size_t{32} << 20);
    if (read.size() != 2 || read[0] || read[1] != std::optional<std::string>("small")) return 1;
    testsupport::FileSizeLimit output_limit(64 << 20);
    auto exported = commands::export_full_audio("s1", 2);  // called directly: the child has no task threads
    if (exported.ok() || exported.error() != "Failed to write to output file: File too large") {
      std::fprintf(stderr, "export: %s\n", exported.ok() ? "succeeded" : exported.error().c_str());
      return 2;
    }
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  // Nothing of the failed export is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "audio"), fs::directory_iterator()), 1);  // temp/
}

// A pipe or a folder in a line file's place fails the export at once, never waited on.
TEST_F(ExportFiles, ExportsRefuseALineFileThatIsNoRegularFile) {
  put_file(temp_folder() / "s1_0.mp3", "line");
  ASSERT_EQ(::mkfifo((temp_folder() / "s1_1.mp3").c_str(), 0600), 0);
  fs::create_directory(temp_folder() / "s2_0.mp3");
  const struct {
    const char* session;
    int line_count;
    std::string expected;
  } cases[] = {
      {"s1", 2, "Failed to read audio file: not a regular file"},
      {"s2", 1, "Failed to read audio file: Is a directory"},
  };
  for (const auto& c : cases) {
    const json args = {{"sessionId", c.session}, {"lineCount", c.line_count}};
    EXPECT_EQ(error_of(call_command("export_full_audio", args)), c.expected) << c.session;
    json vault_args = args;
    vault_args["vaultId"] = 7;
    EXPECT_EQ(error_of(call_command("export_audio_to_vault", vault_args)), c.expected) << c.session;
  }
  EXPECT_FALSE(fs::exists(root() / "vault" / "vault_7.mp3"));
}

// What a killed export left behind goes at the first use of its folder; the user's own hidden files
// stay, whatever they look like.
TEST_F(ExportFiles, FirstUseRemovesWhatAKilledExportLeftAndNothingOfTheUsers) {
  const fs::path folders[] = {root(), root() / "audio", temp_folder(), root() / "vault"};
  const char* users[] = {".notes.backup", ".song.master", ".thesis.draft1", ".notes.txt.a1B2c3",
                         ".vault_7.mp3.AbC123", ".quorvantis-partial-", ".quorvantis-partial-abcdefghijklmnop.mp3",
                         ".keep"};
  for (const auto& folder : folders)
    for (const char* name : users) put_file(folder / name, "mine");
  // A writer killed half-way in each folder: its temporary file stays behind.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<core::FileReplacement> writing;
    for (const auto& folder : folders) {
      auto killed = core::FileReplacement::create(folder / "vault_7.mp3");
      if (!killed.ok()) ::_exit(1);
      (void)killed->write("half a file");
      writing.push_back(std::move(killed).value());
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto hidden = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> expected(std::begin(users), std::end(users));
  std::sort(expected.begin(), expected.end());
  for (const auto& folder : folders) ASSERT_EQ(hidden(folder).size(), expected.size() + 1) << folder;

  put_file(temp_folder() / "s1_0.mp3", "line");
  ASSERT_TRUE(call_command("export_audio_to_vault", {{"sessionId", "s1"}, {"lineCount", 1}, {"vaultId", 7}}).ok());
  ASSERT_TRUE(call_command("export_full_audio", {{"sessionId", "s1"}, {"lineCount", 1}}).ok());
  ASSERT_TRUE(call_command("export_file", {{"content", "x"}, {"filename", "notes.txt"}}).ok());
  for (const auto& folder : folders) EXPECT_EQ(hidden(folder), expected) << folder;
  EXPECT_EQ(testsupport::read_whole_file(root() / "vault" / "vault_7.mp3"), "line");
  EXPECT_EQ(testsupport::read_whole_file(root() / ".song.master"), "mine");
}

// Answers keep the record's member order.
TEST(ExportRecords, MemberOrder) {
  commands::ExportFileResult e{true, "/p", "m"};
  EXPECT_EQ(e.to_json().dump(), R"({"success":true,"file_path":"/p","message":"m"})");
  commands::LineAudioResult l;
  l.file_path = "/p";
  l.message = "m";
  EXPECT_EQ(l.to_json().dump(), R"({"success":true,"file_path":"/p","message":"m"})");
  l.alignment = commands::ProxyAlignment{};
  EXPECT_EQ(l.to_json().dump(),
            R"({"success":true,"file_path":"/p","message":"m","alignment":{"characters":[],)"
            R"("character_start_times_seconds":[],"character_end_times_seconds":[]}})");
}

}  // namespace
