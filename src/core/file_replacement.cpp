#include "core/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fd_io.hpp"

namespace core {

namespace fs = std::filesystem;

Result<FileReplacement> FileReplacement::create(const fs::path& target) {
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return err(std::strerror(errno));
  // mkostemp makes the file private (0600); the target gets the usual mode of a user's file. (Reading
  // the umask would mean setting it, which races with every other thread that creates files.)
  ::fchmod(fd, 0644);
  return FileReplacement(target, fs::path(pattern), fd);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.temp_.clear();
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status FileReplacement::write(std::string_view bytes) {
  if (fd_ < 0) return err(std::strerror(EBADF));
  return write_all(fd_, bytes);
}

Status FileReplacement::commit() {
  if (fd_ < 0) return err(std::strerror(EBADF));
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int e = errno;
    discard();
    return err(std::strerror(e));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    discard();
    return err(std::strerror(e));
  }
  temp_.clear();
  return {};
}

}  // namespace core
