// The yt-dlp runner against a real child process (the fake executable): lookup, argv, environment,
// empty stdin, both outputs drained, the time-out kill, and the output readers.
#include "commands/ytdlp/ytdlp_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "commands/ytdlp/ytdlp_json_fields.hpp"
#include "cpp/commands/fake_ytdlp_env.hpp"
#include "support/process_state.hpp"

using core::json;
using namespace commands;
namespace fs = std::filesystem;

namespace {
// Writes a shell script that exits 0 and gives only its owner read, write and run rights, creating
// parent folders first, so the lookup finds a regular file it may run.
void make_executable(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  fs::permissions(p, fs::perms::owner_all);
}
}  // namespace

// The working directory is moved into a folder holding its own yt-dlp, so any case that resolved a
// relative override or a relative PATH entry against it would return that file and fail its
// expectation.
TEST(YtdlpLookup, TakesTheFirstCandidateAndNeverTheWorkingDirectory) {
  testsupport::TempDir dir;
  fs::path root = dir.path();
  fs::path resource = root / "res", bin1 = root / "bin1", bin2 = root / "bin2", cwd_bin = root / "cwd";
  make_executable(resource / "binaries" / "yt-dlp");
  make_executable(bin2 / "yt-dlp");
  make_executable(cwd_bin / "yt-dlp");
  // bin1 comes before bin2 on the PATH case's list, so that case only passes if this folder named
  // yt-dlp is passed over.
  fs::create_directories(bin1 / "yt-dlp");  // a folder on PATH is no executable
  // Unlike on PATH, a folder at the resource location is accepted, as the "folder in resource
  // counts" case expects.
  fs::create_directories(root / "folder-res" / "binaries" / "yt-dlp");
  fs::path saved_cwd = fs::current_path();
  fs::current_path(cwd_bin);

  // The three search values are given as the override text, the optional resource folder and a
  // PATH-style list separated by ':'; an empty override means none.
  struct Case {
    const char* name;
    YtdlpSearch search;
    std::optional<fs::path> expected;
  } cases[] = {
      {"override wins", {(bin2 / "yt-dlp").string(), resource, bin2.string()}, bin2 / "yt-dlp"},
      {"missing override is final", {(root / "nope").string(), resource, bin2.string()}, std::nullopt},
      {"relative override refused", {"cwd/yt-dlp", resource, bin2.string()}, std::nullopt},
      {"resource folder before PATH", {"", resource, bin2.string()}, resource / "binaries" / "yt-dlp"},
      {"folder in resource counts", {"", root / "folder-res", bin2.string()}, root / "folder-res" / "binaries" / "yt-dlp"},
      {"PATH skips folders and relative entries", {"", std::nullopt, ":.:cwd:" + bin1.string() + ":" + bin2.string()},
       bin2 / "yt-dlp"},
      {"nothing found", {"", root / "empty", ".:" + bin1.string()}, std::nullopt},
  };
  // A found path must be absolute and equal to the expected one; every miss, whatever rule caused
  // it, must give the same single error text.
  for (const auto& c : cases) {
    auto r = resolve_ytdlp_path(c.search);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, *c.expected) << c.name;
      EXPECT_TRUE(r->is_absolute()) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), "yt-dlp binary not found. Tried multiple paths.") << c.name;
    }
  }
  // Restores the working directory so later tests do not run inside the temporary folder.
  fs::current_path(saved_cwd);
}

// The fake plays one scripted run per call in order: this first call prints to both outputs, with
// CRLF on stderr, and exits with 2.
TEST(YtdlpRunner, PassesArgumentsUnchangedWithEmptyStdinAndThePythonVariables) {
  testsupport::FakeYtdlpEnv fake(json::array({{{"stdout", "out\n"}, {"stderr", "ERROR: bad thing\r\n"}, {"exit", 2}}}));
  auto path = resolve_ytdlp_path();
  ASSERT_TRUE(path.ok()) << path.error();
  // Spaces, quotes, variable and command syntax, an empty string, "--" and shell separators would
  // be split, expanded or dropped by any shell; the fake's recorded argv must equal this list item
  // for item.
  std::vector<std::string> tricky = {"a b", "\"quoted\"", "%PATH%", "$(touch /tmp/x)", "", "--", "é;|&"};

  auto cmd = configure_ytdlp_command(*path);
  for (auto& a : tricky) cmd.arg(a);
  // A non-zero exit is still a finished run: ok() holds, exit_code is 2 and succeeded() is false.
  auto run = run_ytdlp(cmd);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 2);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(run->stdout_text(), "out\n");
  // stderr comes back byte for byte, its trailing CR included.
  EXPECT_EQ("yt-dlp failed: " + run->stderr_text(), "yt-dlp failed: ERROR: bad thing\r\n");

  // A second run from plain_ytdlp_command becomes runs[1], used to show that it sets none of the
  // Python variables.
  ASSERT_TRUE(run_ytdlp(plain_ytdlp_command(*path)).ok());
  auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["argv"], json(tricky));
  // The configured command sets both Python variables; the fake records them as values here and as
  // null in runs[1] where they are unset.
  EXPECT_EQ(runs[0]["env"], (json{{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}}));
  // The child reads zero bytes from stdin, so it gets an empty input rather than the test's own.
  EXPECT_EQ(runs[0]["stdin_bytes"], 0);
  EXPECT_EQ(runs[0]["cwd"], fs::current_path().string());
  EXPECT_EQ(runs[1]["env"], (json{{"PYTHONIOENCODING", nullptr}, {"PYTHONUTF8", nullptr}}));
}

// Each pipe carries 3 << 20 = 3,145,728 bytes, far more than a pipe buffer holds, so the runner
// has to read both while the child writes; reading one to its end first would leave the child
// blocked writing the other.
TEST(YtdlpRunner, DrainsLargeOutputsOnBothPipes) {
  testsupport::FakeYtdlpEnv fake(json::array({{{"big_output", 3 << 20}}}));
  auto run = run_ytdlp(configure_ytdlp_command(*resolve_ytdlp_path()));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes.size(), size_t(3) << 20);
  EXPECT_EQ(run->stderr_bytes.size(), size_t(3) << 20);
}

TEST(YtdlpRunner, KillsAHungChildAtTheTimeOut) {
  testsupport::FakeYtdlpEnv fake(json::array({{{"stdout", "partial"}, {"hang", true}}}));
  auto cmd = configure_ytdlp_command(*resolve_ytdlp_path());
  // The fake prints "partial" and then never exits, so only this 300 ms limit ends the run.
  cmd.timeout = std::chrono::milliseconds(300);
  auto run = run_ytdlp(cmd);
  ASSERT_FALSE(run.ok());
  // A time-out is an error, not a run: the partial output is not returned, and the text names the
  // limit in milliseconds.
  EXPECT_EQ(run.error(), "timed out after 300 ms; the yt-dlp process was stopped");
  auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The fake records its own pid, which is checked after the run has returned.
  pid_t pid = runs[0]["pid"].get<int>();
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped: no such process, not even a zombie
  EXPECT_EQ(errno, ESRCH);
}

// The run ends when the child ends, and whatever the child left behind in its group ends with it:
// one that holds the pipes open (the run does not wait for them to close) and one that holds neither.
TEST(YtdlpRunner, EndsWhenTheChildEndsAndLeavesNoProcessOfItsGroup) {
  struct Case {
    const char* name;
    json rule;
    std::optional<std::string> printed;  // the whole output, when the case prints a known text
  } cases[] = {
      {"a process holding the pipes", {{"stdout", "done\n"}, {"orphan", true}, {"exit", 3}}, "done\n"},
      {"a process holding no pipe", {{"leave_child", true}, {"exit", 3}}, std::nullopt},
  };
  for (const auto& c : cases) {
    testsupport::FakeYtdlpEnv fake(json::array({c.rule}));
    auto cmd = configure_ytdlp_command(*resolve_ytdlp_path());
    // Twenty seconds is only a bound for a failing runner; a passing run returns as soon as the
    // child exits.
    cmd.timeout = std::chrono::seconds(20);  // waiting for the pipes to close would run into it
    auto run = run_ytdlp(cmd);
    ASSERT_TRUE(run.ok()) << c.name << ": " << run.error();
    EXPECT_EQ(run->exit_code, 3) << c.name;
    // Used only in the failure message; the case without a known text is checked against a pattern
    // instead.
    const std::string printed = c.printed.value_or("<the child's pid>");
    // With no known text, stdout must be one decimal number followed by a newline and nothing
    // else.
    EXPECT_TRUE(c.printed ? run->stdout_text() == printed : std::regex_match(run->stdout_text(), std::regex("[0-9]+\n")))
        << c.name << ": printed " << run->stdout_text() << " instead of " << printed;
    // The child led its group: its pid is the group's id. A killed process counts as ended before
    // anyone reaps it.
    const pid_t group = fake.runs().at(0)["pid"].get<pid_t>();
    // Polls every 10 ms for up to 30 s until no process of the group remains, since what the child
    // left behind may take a moment to end.
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !(ended = !testsupport::group_running(group)) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended) << c.name << ": a process of the run's group outlived it";
    // A negative pid signals the whole group, so a failing case leaves no process behind for later
    // tests.
    if (!ended) ::kill(-group, SIGKILL);
  }
}

// Starting a folder gives the system's "Permission denied" and a missing path "No such file or
// directory"; the error is that system text alone, with any prefix left to the caller.
TEST(YtdlpRunner, ReportsStartFailuresWithTheSystemText) {
  testsupport::TempDir dir;
  struct Case {
    fs::path program;
    std::string expected;
  } cases[] = {
      {fs::path(dir.path()), "Permission denied"},  // a folder named like the executable
      {fs::path(dir.path()) / "missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto run = run_ytdlp(configure_ytdlp_command(c.program));
    ASSERT_FALSE(run.ok()) << c.program;
    EXPECT_EQ("Failed to run yt-dlp: " + run.error(), "Failed to run yt-dlp: " + c.expected);
  }
}

// Each line is trimmed of spaces, tabs and CR and kept only if it parses as one JSON value;
// progress lines and blank lines are skipped, so the first case yields 3 objects from its 5 lines.
TEST(YtdlpOutputReaders, ReadLinesWholeTextAndFirstLine) {
  struct Case {
    const char* output;
    std::vector<json> lines;
  } cases[] = {
      {"{\"a\":1}\n[download] 50% done\n{\"a\":2}\r\n  {\"a\":3}  \n\n", {{{"a", 1}}, {{"a", 2}}, {{"a", 3}}}},
      {"{\"a\":1} {\"a\":2}\n{\"b\":1}", {{{"b", 1}}}},  // two values on one line are skipped
      {"   \n\t\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ytdlp_json_lines(c.output), c.lines) << c.output;

  // Trimming also removes the non-breaking space U+00A0 along with the CRLF.
  EXPECT_EQ(ytdlp_whole_text(" \u00a0My title\r\n"), "My title");
  // Only the first line is parsed: valid JSON on a later line is never reached, and an empty text
  // gives nothing.
  EXPECT_EQ(ytdlp_first_line_json("{\"id\":\"x\"}\r\nnot json"), (json{{"id", "x"}}));
  EXPECT_EQ(ytdlp_first_line_json("not json\n{\"id\":\"x\"}"), std::nullopt);
  EXPECT_EQ(ytdlp_first_line_json(""), std::nullopt);

  // Each invalid byte becomes U+FFFD (EF BF BD), so 0xff and 0xfe give two replacements while the
  // valid bytes around them stay.
  YtdlpRun bad;
  bad.stdout_bytes = "ok \xff\xfe end";
  EXPECT_EQ(bad.stdout_text(), "ok \xef\xbf\xbd\xef\xbf\xbd end");
}

// The integer reader accepts only JSON integers that fit int64: 12.0, 1e3, the string "12" and
// 18446744073709551615 give none, although the number reader returns the last as a double; null
// and missing keys give nothing from either.
TEST(YtdlpOutputReaders, FieldRules) {
  json obj = json::parse(R"({"i12": 12, "neg": -3, "f": 12.0, "e": 1e3, "s": "12", "big": 18446744073709551615,
                             "nul": null, "str": "text"})");
  struct Case {
    const char* key;
    std::optional<int64_t> integer;
    std::optional<double> number;
  } cases[] = {
      {"i12", 12, 12.0}, {"neg", -3, -3.0}, {"f", std::nullopt, 12.0}, {"e", std::nullopt, 1000.0},
      {"s", std::nullopt, std::nullopt}, {"big", std::nullopt, 18446744073709551615.0},
      {"nul", std::nullopt, std::nullopt}, {"missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ytdlp_integer_field(obj, c.key), c.integer) << c.key;
    EXPECT_EQ(ytdlp_number_field(obj, c.key), c.number) << c.key;
  }
  // A string field that holds null gives no value, not an empty text.
  EXPECT_EQ(ytdlp_string_field(obj, "str"), "text");
  EXPECT_EQ(ytdlp_string_field(obj, "nul"), std::nullopt);

  // Only the url of the array's last element is read; an empty array or a missing key gives
  // nothing.
  struct Thumb {
    const char* json_text;
    std::optional<std::string> expected;
  } thumbs[] = {
      {R"({"thumbnails": [{"url": "a"}, {"url": "b"}]})", "b"},
      {R"({"thumbnails": [{"url": "a"}, {"id": "2"}]})", std::nullopt},  // no earlier element is tried
      {R"({"thumbnails": []})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& t : thumbs) EXPECT_EQ(ytdlp_last_thumbnail(json::parse(t.json_text)), t.expected) << t.json_text;
}
