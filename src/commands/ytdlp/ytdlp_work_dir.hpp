#pragma once
// A private folder for the files of one yt-dlp run: made with a unique name inside the system's
// temporary folder, and removed with everything in it when the object goes.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace commands {

class YtdlpWorkDir {
 public:
  // `prefix` must be a plain file name; a unique suffix is added to it.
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

}  // namespace commands
