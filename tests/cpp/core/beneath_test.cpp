// Opening beneath a folder on real folders and links, both by the kernel's own resolution and by the
// component walk that stands in for it on kernels without it.
#include "core/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/file_replacement.hpp"
#include "support/child_process.hpp"

namespace fs = std::filesystem;
using core::BeneathLinks;

namespace {

// A folder "granted" holding a file, a sub-folder, a link inside it and links that point out, beside
// a folder "outside" with a file of its own.
struct LinkTree {
  testsupport::TempDir dir;
  fs::path granted = fs::path(dir.path()) / "granted";
  fs::path outside = fs::path(dir.path()) / "outside";
  core::UniqueFd fd;
  LinkTree() {
    fs::create_directories(granted / "sub");
    fs::create_directories(outside);
    std::ofstream(granted / "sub" / "f") << "in";
    std::ofstream(outside / "f") << "out";
    fs::create_symlink("sub/f", granted / "inner_link");
    fs::create_directory_symlink("sub", granted / "inner_dir_link");
    fs::create_directory_symlink(outside, granted / "out_dir");
    fs::create_symlink(outside / "f", granted / "out_file");
    fs::create_directory_symlink("../outside", granted / "out_relative");
    fd = core::UniqueFd{::open(granted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  }
};

class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { core::use_beneath_walk_for_tests(GetParam()); }
  void TearDown() override { core::use_beneath_walk_for_tests(false); }
  bool walk() const { return GetParam(); }
};

TEST_P(Beneath, NeverLeavesTheFolder) {
  LinkTree t;
  ASSERT_TRUE(t.fd);
  const int inside_link = walk() ? ELOOP : 0;  // the walk takes no link at all
  struct Case {
    std::string relative;
    BeneathLinks links;
    int error;
  } cases[] = {
      {"sub/f", BeneathLinks::kStayBeneath, 0},
      {"sub//f", BeneathLinks::kStayBeneath, 0},
      {"inner_link", BeneathLinks::kStayBeneath, inside_link},
      {"inner_dir_link/f", BeneathLinks::kStayBeneath, inside_link},
      {"inner_link", BeneathLinks::kRefused, ELOOP},
      {"missing", BeneathLinks::kStayBeneath, ENOENT},
      {std::string("sub/f\0.txt", 10), BeneathLinks::kStayBeneath, ENOENT},
      {"../outside/f", BeneathLinks::kStayBeneath, EXDEV},
      {"sub/../../outside/f", BeneathLinks::kStayBeneath, EXDEV},
      {t.outside.string() + "/f", BeneathLinks::kStayBeneath, EXDEV},
  };
  for (const auto& c : cases) {
    core::Opened o = core::open_beneath(t.fd.get(), c.relative, O_RDONLY, 0, c.links);
    EXPECT_EQ(o.error, c.error) << c.relative;
    EXPECT_EQ(static_cast<bool>(o.fd), c.error == 0) << c.relative;
  }
  // Links that point out: refused whatever the links rule, and whether reading or creating.
  for (const char* relative : {"out_file", "out_dir/f", "out_relative/f", "out_dir/new"}) {
    for (BeneathLinks links : {BeneathLinks::kStayBeneath, BeneathLinks::kRefused}) {
      core::Opened o = core::open_beneath(t.fd.get(), relative, O_WRONLY | O_CREAT, 0600, links);
      EXPECT_TRUE(core::leaves_folder(o.error)) << relative << ": " << o.error;
      EXPECT_FALSE(o.fd) << relative;
    }
  }
  EXPECT_FALSE(fs::exists(t.outside / "new"));
  std::ifstream out(t.outside / "f");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "out");
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Beneath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Kernel"; });

// A killed writer's temporary file is removed; one being written, and every other entry, stay.
TEST(StaleReplacements, OnlyThoseNoProcessWrites) {
  LinkTree t;
  std::ofstream(t.granted / ".notes.txt") << "the user's own";
  std::ofstream(t.granted / ".x.mp3.abc") << "too short a suffix";
  auto busy = core::FileReplacement::create_in(t.fd.get(), "busy.mp3");
  ASSERT_TRUE(busy.ok()) << busy.error();
  ASSERT_TRUE(busy->write("half").ok());

  // A writer killed half-way: its temporary file stays behind.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto killed = core::FileReplacement::create_in(t.fd.get(), "vault_7.mp3");
    if (killed.ok()) (void)killed->write("half a file");
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.granted))
      if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto before = hidden();
  ASSERT_EQ(before.size(), 4u);  // the user's two, the busy one and the killed one
  core::remove_stale_replacements(t.fd.get());
  auto after = hidden();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], ".notes.txt");
  EXPECT_EQ(after[1].rfind(".quorvantis-partial-", 0), 0u) << after[1];  // the busy one
  EXPECT_EQ(after[2], ".x.mp3.abc");

  // The busy one still commits.
  ASSERT_TRUE(busy->commit().ok());
  EXPECT_TRUE(fs::exists(t.granted / "busy.mp3"));
}

}  // namespace
