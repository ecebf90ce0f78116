#pragma once
// Replacing a file's content in one step: the bytes go to a hidden temporary file in the target's
// folder, which is renamed over the target only once every byte is written. A failed write leaves the
// previous file as it was, never a truncated one; a replacement dropped before commit() leaves nothing.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace core {

class FileReplacement {
 public:
  // Creates ".{target name}.XXXXXX" beside the target. Error: the system's text.
  static Result<FileReplacement> create(const std::filesystem::path& target);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  // Appends bytes. Error: the system's text.
  Status write(std::string_view bytes);
  // Closes the temporary file and renames it over the target. Error: the system's text.
  Status commit();

 private:
  FileReplacement(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

}  // namespace core
