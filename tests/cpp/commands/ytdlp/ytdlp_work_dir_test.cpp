// Run folders carry their program's process id; a start removes those of programs that are gone and
// nothing else.
#include "commands/ytdlp/ytdlp_work_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"
#include "support/process_state.hpp"

using namespace commands;
namespace fs = std::filesystem;

// TMPDIR is set only for the create call, so the folder lands in the test's temporary folder. Its
// name is the program's prefix, "subs" for the subtitles kind, the video id, "_pid" with this
// process's id, "_" and six characters.
TEST(YtdlpWorkDir, NameCarriesTheProgramsProcessId) {
  testsupport::TempDir tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  auto dir = YtdlpWorkDir::create(RunFolderKind::Subtitles, "dQw4w9WgXcQ");
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(dir.ok()) << dir.error();
  const std::string name = dir->path().filename();
  const std::string head = "quorvantis_subs_dQw4w9WgXcQ_pid" + std::to_string(::getpid()) + "_";
  EXPECT_EQ(name.rfind(head, 0), 0u) << name;
  // Exactly six characters follow the head, the length of the random suffix.
  EXPECT_EQ(name.size(), head.size() + 6) << name;
  // The folder's pid is this running process, so the sweep must not count it as a leftover and
  // must leave it in place.
  EXPECT_EQ(remove_leftover_work_dirs(tmp.path()), 0u) << "this program's own folder is not a leftover";
  EXPECT_TRUE(fs::is_directory(dir->path()));
}

// dead is the id of a process that has already ended; live is this one. Of all the cases, only the
// three fully well-formed names with a dead owner may be removed.
TEST(YtdlpWorkDir, StartRemovesOnlyFoldersOfProgramsThatAreGone) {
  testsupport::TempDir tmp;
  testsupport::TempDir outside;
  const std::string dead = std::to_string(testsupport::ended_process_id());
  const std::string live = std::to_string(::getpid());
  std::ofstream(outside.path() + "/keep.txt") << "keep";
  struct Case {
    std::string name;
    // Besides folders, a plain file and a link carry well-formed names, to show the sweep removes
    // only real folders.
    enum { kFolder, kFile, kLink } kind;
    bool removed;
  } cases[] = {
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_Ab12Cd", Case::kFolder, true},
      {"quorvantis_ytdlp_dQw4w9WgXcQ_pid" + dead + "_Zz99Yy", Case::kFolder, true},
      {"quorvantis_ytdlp_a_b-c_d-e_f_pid" + dead + "_0a1B2c", Case::kFolder, true},    // an id with "_" and "-"
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + live + "_Ab12Cd", Case::kFolder, false},  // a running program's
      {"quorvantis_subs_dQw4w9WgXcQ_Ab12Cd", Case::kFolder, false},                   // no owner named
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "x_Ab12Cd", Case::kFolder, false},  // not a process id
      {"quorvantis_subs_dQw4w9WgXcQ_pid0_Ab12Cd", Case::kFolder, false},
      {"quorvantis_subs_dQw4w9WgXcQ_pid0" + dead + "_Ab12Cd", Case::kFolder, false},  // a leading zero
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_Ab12C", Case::kFolder, false},    // not mkdtemp's suffix
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_Ab12Cde", Case::kFolder, false},
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_Ab-2Cd", Case::kFolder, false},
      {"quorvantis_my notes_pid" + dead + "_backup", Case::kFolder, false},           // only looks like one
      {"quorvantis_other_dQw4w9WgXcQ_pid" + dead + "_Ab12Cd", Case::kFolder, false},  // another kind
      {"quorvantis_subs_dQw4w9WgXc_pid" + dead + "_Ab12Cd", Case::kFolder, false},    // not a video id
      {"quorvantis_subs_dQw4w9WgXcQQ_pid" + dead + "_Ab12Cd", Case::kFolder, false},
      {"quorvantis_subs_dQw4w9 WgXc_pid" + dead + "_Ab12Cd", Case::kFolder, false},
      {"quorvantis_subs_a_pid" + dead + "_Ab12Cd", Case::kFolder, false},
      {"other_subs_dQw4w9WgXcQ_pid" + dead + "_Ab12Cd", Case::kFolder, false},        // not ours
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_File12", Case::kFile, false},
      {"quorvantis_subs_dQw4w9WgXcQ_pid" + dead + "_Link12", Case::kLink, false},
  };
  for (const auto& c : cases) {
    fs::path p = fs::path(tmp.path()) / c.name;
    // Each folder gets a sub-folder holding a file, so removing it needs a recursive delete.
    if (c.kind == Case::kFolder) {
      fs::create_directories(p / "sub");
      std::ofstream(p / "sub" / "a.vtt") << "x";
    } else if (c.kind == Case::kFile) {
      std::ofstream(p) << "x";
    } else {
      // The link points at a folder outside the swept one, whose file must survive the sweep.
      fs::create_directory_symlink(outside.path(), p);
    }
  }
  // The return value counts the folders removed: here the three with a dead owner.
  EXPECT_EQ(remove_leftover_work_dirs(tmp.path()), 3u);
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(fs::path(tmp.path()) / c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(outside.path() + "/keep.txt")) << "a link's target is never removed";
}
