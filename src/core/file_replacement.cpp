#include "core/file_replacement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/fd_io.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

// The mark of a temporary file: hidden, named for this program, with a long random tail. A name the
// user gave a file of their own (".notes.backup", ".thesis.draft1") never carries it, and the sweep
// removes nothing else.
constexpr std::string_view kTempPrefix = ".quorvantis-partial-";
constexpr size_t kSuffixLength = 16;
constexpr std::string_view kSuffixChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_suffix() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kSuffixChars.size() - 1);
  std::string s(kSuffixLength, ' ');
  for (char& c : s) c = kSuffixChars[pick(gen)];
  return s;
}

bool is_replacement_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kSuffixLength || name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  std::string_view suffix = name.substr(kTempPrefix.size());
  return std::all_of(suffix.begin(), suffix.end(), [](char c) { return kSuffixChars.find(c) != std::string_view::npos; });
}

}  // namespace

Result<FileReplacement> FileReplacement::create(const fs::path& target) {
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!dir) return err(std::strerror(errno));
  return create_in(dir.get(), target.filename().string());
}

Result<FileReplacement> FileReplacement::create_in(int dir_fd, std::string name, mode_t mode) {
  UniqueFd dir{::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0)};
  if (!dir) return err(std::strerror(errno));
  for (int attempt = 0;; ++attempt) {
    std::string temp = std::string(kTempPrefix) + random_suffix();
    // Created no wider than the user's alone, then given its mode outright, before a byte is in it.
    int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600 & mode);
    if (fd < 0 && errno == EEXIST && attempt < 100) continue;
    if (fd < 0) return err(std::strerror(errno));
    ::fchmod(fd, mode);
    // Held until the descriptor closes, also when the process is killed: a locked file is in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return FileReplacement(std::move(dir), std::move(name), std::move(temp), UniqueFd{fd});
  }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  fd_ = UniqueFd{};
  if (!temp_.empty() && dir_) ::unlinkat(dir_.get(), temp_.c_str(), 0);
  temp_.clear();
}

Status FileReplacement::write(std::string_view bytes) {
  if (!fd_) return err(std::strerror(EBADF));
  return write_all(fd_.get(), bytes);
}

Status FileReplacement::commit() {
  if (!fd_) return err(std::strerror(EBADF));
  // Closing a second descriptor reports what closing reports (a network file system's delayed write
  // error) while the first keeps the lock: renamed while locked, it is never taken for a stale one.
  int probe = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (probe < 0 || ::close(probe) != 0 ||
      ::renameat(dir_.get(), temp_.c_str(), dir_.get(), name_.c_str()) != 0) {
    int e = errno;
    discard();
    return err(std::strerror(e));
  }
  temp_.clear();
  fd_ = UniqueFd{};
  return {};
}

void remove_stale_replacements(int dir_fd) {
  int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  // fdopendir needs a descriptor open for reading.
  int readable = ::openat(listing, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(listing);
  if (readable < 0) return;
  DIR* d = ::fdopendir(readable);
  if (!d) {
    ::close(readable);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    if (!is_replacement_name(e->d_name)) continue;
    int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Not locked: no writer holds it any more. Unlinked while the lock is ours, so no new writer can
    // have taken the name meanwhile (names are never reused).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dir_fd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace core
