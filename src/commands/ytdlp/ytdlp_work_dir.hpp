#pragma once
// A private folder for the files of one yt-dlp run: made with a unique name inside the system's
// temporary folder, and removed with everything in it when the object goes. The name carries the
// program's process id, so that a later start can tell the folders of a program that ended without
// removing them (killed, or a crash) from those of one still running.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace commands {

inline constexpr const char* kWorkDirFamily = "quorvantis_";

class YtdlpWorkDir {
 public:
  // `prefix` must be a plain file name beginning with kWorkDirFamily; the process id and a unique
  // suffix are added to it: "<prefix>_pid<id>_XXXXXX".
  static core::Result<YtdlpWorkDir> create(const std::string& prefix);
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
// is not a folder of this user's. Answers how many were removed.
size_t remove_leftover_work_dirs();
// The same in `dir`.
size_t remove_leftover_work_dirs(const std::filesystem::path& dir);

}  // namespace commands
