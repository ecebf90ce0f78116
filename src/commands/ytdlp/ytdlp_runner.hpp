#pragma once
// The common ground of every yt-dlp run: finding the executable, building one run, running it to the
// end (argv array, no shell, empty standard input, both outputs drained together, a time-out that kills
// a hung child) and reading what it printed.
#include "core/json.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace commands {

inline constexpr const char* kYtdlpNotFound = "yt-dlp binary not found. Tried multiple paths.";

// A run that never ends is killed after this long instead of holding its worker for good.
inline constexpr std::chrono::milliseconds kYtdlpVideoTimeout{std::chrono::seconds(120)};
inline constexpr std::chrono::milliseconds kYtdlpListingTimeout{std::chrono::seconds(600)};

// Where to look for the executable, in this order: the override (QUORVANTIS_YTDLP, absolute paths only),
// then the resource folder's "binaries/yt-dlp", then "yt-dlp" in the absolute folders of PATH.
// The working directory is never searched.
struct YtdlpSearch {
  std::string override_path;
  std::optional<std::filesystem::path> resource_dir;
  std::string path_variable;
};

YtdlpSearch ytdlp_search_from_environment();

// The absolute path of the executable, or kYtdlpNotFound. A set override is the only candidate.
core::Result<std::filesystem::path> resolve_ytdlp_path(const YtdlpSearch& search);
core::Result<std::filesystem::path> resolve_ytdlp_path();

struct YtdlpCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // each reaches yt-dlp as one argument, unchanged
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  std::optional<std::filesystem::path> working_dir;      // the process's own when unset
  std::chrono::milliseconds timeout = kYtdlpVideoTimeout;

  YtdlpCommand& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  YtdlpCommand& arg_list(std::initializer_list<std::string> list) {
    args.insert(args.end(), list);
    return *this;
  }
};

// A command for the executable with PYTHONIOENCODING=utf-8 and PYTHONUTF8=1 and no arguments yet.
YtdlpCommand configure_ytdlp_command(const std::filesystem::path& path);
// The same without the two variables (the transcript scraper's runs keep the environment unchanged).
YtdlpCommand plain_ytdlp_command(const std::filesystem::path& path);

// A run that finished: its exit code (128 + signal when a signal ended it) and both outputs whole.
struct YtdlpRun {
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool succeeded() const { return exit_code == 0; }
  // Decoded as UTF-8, invalid sequences replaced by U+FFFD.
  std::string stdout_text() const;
  std::string stderr_text() const;
};

// Runs to the end, blocking the calling thread. The error is the cause alone (the system's text when
// the executable could not be started, or the time-out); each operation puts its own context before it.
core::Result<YtdlpRun> run_ytdlp(const YtdlpCommand& command);

// Readers of the decoded standard output.
// Whole text: trimmed of white space at both ends.
std::string ytdlp_whole_text(std::string_view output);
// JSON lines: one JSON value per line; blank lines and lines that are not exactly one value are skipped.
std::vector<core::json> ytdlp_json_lines(std::string_view output);
// First line: the text up to the first line feed as one JSON value; nothing when absent or not JSON.
std::optional<core::json> ytdlp_first_line_json(std::string_view output);

}  // namespace commands
