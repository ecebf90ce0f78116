// yt-dlp transcripts: the two command lines, the private working folder, the printed path and its
// checks, and vtt_to_text.
#include "commands/scraper/ytdlp_transcripts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "commands/ytdlp/ytdlp_work_dir.hpp"
#include "cpp/commands/youtube_fakes_env.hpp"

using core::json;
using namespace commands;
namespace fs = std::filesystem;

namespace {
const char* kVtt = "WEBVTT\nKind: captions\nLanguage: en\n\n1\n00:00:01.000 --> 00:00:02.000\nHello [Music]\nworld\n";
json title_rule(json r) {
  r["when"] = {"title"};
  return r;
}
json subs_rule(json r) {
  r["when"] = {"subtitle:filepath"};
  return r;
}
}  // namespace

// Each case gives the fake yt-dlp one rule for the title run and one for the subtitle run. The
// fetch must end with the expected result, and it must also leave the same two command lines
// behind and an empty temporary folder.
TEST(YtdlpTranscripts, FetchOutcomes) {
  struct Case {
    const char* name;
    json rules;
    std::string expected;  // "title|text|words", or the error
    bool ok;
    std::string log = "";  // a line the fetch writes
  } cases[] = {
      {"success", {title_rule({{"stdout", " My Title\n"}}), subs_rule({{"subtitle", kVtt}})}, "My Title|Hello  world|2",
       true},
      {"title run fails", {title_rule({{"exit", 1}}), subs_rule({{"subtitle", kVtt}})}, "Unknown Title|Hello  world|2",
       true, "[ytdlp] yt-dlp printed no title (exit code 1); the title is \"Unknown Title\"\n"},
      {"empty subtitles", {title_rule({}), subs_rule({{"subtitle", ""}})}, "||0", true},
      {"nothing printed", {title_rule({}), subs_rule({})}, "No subtitles available for this video", false},
      {"subtitle run fails", {title_rule({}), subs_rule({{"stderr", "ERROR: no\n"}, {"exit", 1}})},
       "yt-dlp failed: ERROR: no\n", false},
      {"two paths printed", {title_rule({}), subs_rule({{"subtitle", kVtt}, {"stdout", "other.vtt\n"}})},
       "Failed to read subtitle file: No such file or directory", false},
      {"path outside the folder", {title_rule({}), subs_rule({{"subtitle", kVtt}, {"printed_path", "/etc/hostname"}})},
       "Failed to read subtitle file: the file is not inside the run's folder", false},
      {"path climbing out", {title_rule({}), subs_rule({{"subtitle", kVtt}, {"printed_path", "../x.en.vtt"}})},
       "Failed to read subtitle file: the file is not inside the run's folder", false},
  };
  // A new fake environment is built for each case, so one case's rules, recorded runs and files
  // cannot reach the next case.
  for (const auto& c : cases) {
    testsupport::YoutubeFakesEnv env(c.rules);
    // Stderr is captured around the fetch. An empty `c.log` always matches, because `find("")`
    // returns 0.
    testing::internal::CaptureStderr();
    auto r = ytdlp_fetch_transcript("abcdefghijk");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
    // `ASSERT_EQ` inside the loop returns from the whole test, so a wrong success flag stops the
    // remaining cases.
    ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? r->text : r.error());
    if (r.ok()) {
      // Title, text and word count are joined with "|" so one comparison checks all three. For
      // example, "My Title" has its blanks and newline trimmed, and "Hello  world" counts as 2
      // words.
      EXPECT_EQ(r->title + "|" + r->text + "|" + std::to_string(r->word_count), c.expected) << c.name;
      EXPECT_EQ(r->video_id, "abcdefghijk");
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.name;
    }
    // The folder must be gone after every outcome, including failed runs and refused paths.
    EXPECT_TRUE(env.temp_entries().empty()) << c.name << ": the private folder is removed";

    auto runs = env.ytdlp().runs();
    // Both runs happen in every case, title first: a failed title run does not stop the subtitle
    // run.
    ASSERT_EQ(runs.size(), 2u) << c.name;
    std::string address = env.watch("abcdefghijk");
    // The "--" ends option parsing, so the video address that follows is always read as an
    // address, never as an option.
    EXPECT_EQ(runs[0]["argv"], json({"--no-download", "--print", "title", "--", address}));
    EXPECT_EQ(runs[1]["argv"], json({"--write-auto-sub", "--write-sub", "--sub-lang", "en", "--sub-format", "vtt",
                                     "--skip-download", "--print", "subtitle:filepath", "-o", "%(id)s.%(ext)s", "--",
                                     address}));
    EXPECT_EQ(runs[1]["env"], (json{{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}}));
    std::string cwd = runs[1]["cwd"];
    // `rfind(prefix, 0) == 0` is a starts-with test. The folder name is the temp dir, the prefix,
    // the video id, and then a part that differs per run.
    EXPECT_EQ(cwd.rfind(env.temp_dir() + "/quorvantis_ytdlp_abcdefghijk_", 0), 0u) << cwd;
  }
}

// The id check runs before yt-dlp is looked for, so a path-like id fails with no recorded run.
TEST(YtdlpTranscripts, RefusedIdsAndMissingExecutable) {
  testsupport::YoutubeFakesEnv env(json::array({{{"stdout", "x"}}}));
  auto bad = ytdlp_fetch_transcript("../../../tmp");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid video id: a YouTube video id is 11 letters, digits, \"_\" or \"-\"");
  EXPECT_TRUE(env.ytdlp().runs().empty());

  // `QUORVANTIS_YTDLP` points at a path inside the temp dir that is never created, which yields
  // the not-found text.
  testsupport::ScopedEnv missing("QUORVANTIS_YTDLP", env.temp_dir() + "/none");
  auto r = ytdlp_fetch_transcript("abcdefghijk");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "yt-dlp binary not found. Tried multiple paths.");
}

// `TMPDIR` is set so the work folder is created under the test's own temp dir.
TEST(YtdlpWorkDir, ReadsOnlyRegularFilesDirectlyInside) {
  testsupport::ScopedEnv tmp_env("TMPDIR", testing::TempDir());
  testsupport::TempDir outside;
  std::ofstream(outside.path() + "/secret.vtt") << "secret";
  fs::path dir_path;
  {
    // The folder is owned by `dir`, which lives only inside the braces. The check below that line
    // shows it is removed when `dir` goes out of scope.
    auto dir = YtdlpWorkDir::create(RunFolderKind::Subtitles, "dQw4w9WgXcQ");
    ASSERT_TRUE(dir.ok()) << dir.error();
    dir_path = dir->path();
    std::ofstream(dir_path / "a.en.vtt") << "inside";
    // A lone `\xe9` byte is not valid UTF-8.
    std::ofstream(dir_path / "latin1.vtt") << "caf\xe9";
    fs::create_directories(dir_path / "sub");
    std::ofstream(dir_path / "sub" / "b.vtt") << "nested";
    fs::create_symlink(outside.path() + "/secret.vtt", dir_path / "link.vtt");
    // A bare name, the absolute path inside the folder and a "./" path all read the file. A
    // symlink, a nested file, a ".." path or an outside path are refused. A missing name and a
    // directory give their own errors.
    struct Case {
      fs::path name;
      std::string expected;  // content or error
    } cases[] = {
        {"a.en.vtt", "inside"},
        {dir_path / "a.en.vtt", "inside"},
        {"./a.en.vtt", "inside"},
        {"link.vtt", "Too many levels of symbolic links"},
        {"sub/b.vtt", "the file is not inside the run's folder"},
        {"../x", "the file is not inside the run's folder"},
        {outside.path() + "/secret.vtt", "the file is not inside the run's folder"},
        {"missing.vtt", "No such file or directory"},
        {"sub", "not a regular file"},
        {"latin1.vtt", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
      auto r = dir->read_text_file(c.name);
      // The success content and the error text share one string, so each case needs a single
      // expected value.
      EXPECT_EQ(r.ok() ? *r : r.error(), c.expected) << c.name;
    }
    auto second = YtdlpWorkDir::create(RunFolderKind::Subtitles, "dQw4w9WgXcQ");
    ASSERT_TRUE(second.ok());
    // Two folders made for the same kind and id must still differ.
    EXPECT_NE(second->path(), dir_path) << "every call gets its own folder";
  }
  EXPECT_FALSE(fs::exists(dir_path));
  // Removing the folder deletes the link itself, but the file it points to must stay.
  EXPECT_TRUE(fs::exists(outside.path() + "/secret.vtt")) << "a link's target is never removed";
}

// The header, timing lines and a line holding only a cue number are dropped. Angle-bracket tags
// stay, while square-bracket tags go. Lines are trimmed, including "\r", blank lines are skipped,
// and the rest is joined with single spaces. A run of spaces shrinks to one, but a tab stays.
TEST(YtdlpTranscripts, VttToText) {
  struct Case {
    std::string vtt, text;
  } cases[] = {
      {kVtt, "Hello  world"},
      {"WEBVTT\n\n12\n12 apples\n", "12 apples"},
      {"WEBVTT\n\n   \n   leading\r\ntrailing   \r\n", "leading trailing"},
      {"WEBVTT\n00:01.000 --> 00:02.000\n<c>tag</c> [Laughter]\n[Applause]\n", "<c>tag</c>"},
      {"a\tb  c\n\n d", "a\tb c d"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vtt_to_text(c.vtt), c.text) << c.vtt;
}
