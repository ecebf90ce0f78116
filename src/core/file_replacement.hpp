#pragma once
// Replacing a file's content in one step: the bytes go to a temporary file in the target's folder
// (".quorvantis-partial-" and a random tail, a name no file of the user's carries), which is renamed
// over the target only once every byte is written. A failed write leaves the previous file as it was,
// never a truncated one; a replacement dropped before commit() leaves nothing.
// The folder is held open by its descriptor, and the rename replaces the entry of that name itself: a
// link planted under the target's name is replaced, never written through.
//
// A temporary file is locked while it is written, so that one left behind by a killed process can be
// told from one in use: remove_stale_replacements() removes the former.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/beneath.hpp"
#include "core/file_mode.hpp"
#include "core/result.hpp"

namespace core {

class FileReplacement {
 public:
  // Creates the temporary file beside the target; the file gets the mode of a new file. Error: the
  // system's text.
  static Result<FileReplacement> create(const std::filesystem::path& target);
  // The same for the entry `name` of the folder open at `dir_fd` (which is duplicated, not taken); the
  // file gets `mode` (that of a new file unless told), the temporary file too, from its creation on.
  static Result<FileReplacement> create_in(int dir_fd, std::string name, mode_t mode = new_file_mode());

  FileReplacement(FileReplacement&& other) noexcept = default;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  // Appends bytes. Error: the system's text.
  Status write(std::string_view bytes);
  // Closes the temporary file and renames it over the target. Error: the system's text.
  Status commit();

 private:
  FileReplacement(UniqueFd dir, std::string name, std::string temp, UniqueFd fd)
      : dir_(std::move(dir)), name_(std::move(name)), temp_(std::move(temp)), fd_(std::move(fd)) {}
  void discard();

  UniqueFd dir_;
  std::string name_;
  std::string temp_;  // empty once renamed or removed
  UniqueFd fd_;
};

// Removes the temporary files of replacements that no process is writing any more (their writer was
// killed) from the folder open at `dir_fd`; every other entry, whatever its name, is left alone.
void remove_stale_replacements(int dir_fd);

}  // namespace core
