#pragma once
// A private folder for the files of one yt-dlp run: made with a unique name inside the system's
// temporary folder, and removed with everything in it when the object goes. The name carries the
// program's process id, so that a later start can tell the folders of a program that ended without
// removing them (killed, or a crash) from those of one still running.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace commands {

// The two kinds of run folder: a transcript scrape's subtitles, and a transcript fetched by yt-dlp.
enum class RunFolderKind { Subtitles, Transcript };

class YtdlpWorkDir {
 public:
  // Named "<kind's prefix><video id>_pid<process id>_XXXXXX", the last six characters mkdtemp's.
  static core::Result<YtdlpWorkDir> create(RunFolderKind kind, std::string_view video_id);
  YtdlpWorkDir(YtdlpWorkDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  YtdlpWorkDir& operator=(YtdlpWorkDir&&) = delete;
  YtdlpWorkDir(const YtdlpWorkDir&) = delete;
  ~YtdlpWorkDir();

  const std::filesystem::path& path() const { return path_; }

  // The text of a regular file (not a link) directly inside the folder; `name` may be relative to the
  // folder or absolute, and must resolve inside it. Content that is not UTF-8 is an error.
  core::Result<std::string> read_text_file(const std::filesystem::path& name) const;

 private:
  explicit YtdlpWorkDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// Removes the run folders in the temporary folder whose program has ended (their process id names no
// running process). Folders of a running program, this one or another, stay; so does anything that
// is not a folder of this user's, and any name that is not exactly a run folder's (a kind's prefix, a
// video id, the process id, mkdtemp's six letters and digits). Answers how many were removed.
size_t remove_leftover_work_dirs();
// The same in `dir`.
size_t remove_leftover_work_dirs(const std::filesystem::path& dir);

}  // namespace commands
