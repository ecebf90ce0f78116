#include "core/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace core {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Cleared once the kernel (or a filter in front of it) turns openat2 down; the walk then serves.
std::atomic<bool> kernel_resolves{true};
std::atomic<bool> walk_forced{false};

Opened failed(int error) { return Opened{UniqueFd{}, error}; }

// openat2 with RESOLVE_BENEATH: the kernel refuses every step out of the folder. Answers ENOSYS when
// it is not there.
Opened open_by_kernel(int dir_fd, const std::string& relative, int flags, mode_t mode, BeneathLinks links) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 refuses a mode without a flag that creates.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (links == BeneathLinks::kRefused) how.resolve |= RESOLVE_NO_SYMLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return Opened{UniqueFd{static_cast<int>(fd)}, 0};
    // EAGAIN: a rename elsewhere raced the lookup; it is safe to ask again.
    if ((errno == EAGAIN && attempt < 8) || errno == EINTR) continue;
    return failed(errno);
  }
}

// The same without openat2: one component at a time, each opened without following a link, so any
// link on the way is refused.
Opened open_by_walk(int dir_fd, std::string_view relative, int flags, mode_t mode) {
  if (relative.empty()) return failed(ENOENT);
  if (relative.front() == '/') return failed(EXDEV);
  UniqueFd held;  // the folder reached so far (dir_fd itself at first)
  int at = dir_fd;
  size_t start = 0;
  for (;;) {
    size_t slash = relative.find('/', start);
    std::string part(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    const bool last = slash == std::string_view::npos || relative.find_first_not_of('/', slash) == std::string_view::npos;
    if (part == "..") return failed(EXDEV);
    if (last) {
      if (part.empty() || part == ".") part = ".";
      int fd = ::openat(at, part.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd < 0) {
        // With O_DIRECTORY a link answers ENOTDIR; it is a link all the same.
        int e = errno;
        struct stat st {};
        if (e == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) e = ELOOP;
        return failed(e);
      }
      UniqueFd opened{fd};
      // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
      struct stat st {};
      if ((flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return failed(ELOOP);
      return Opened{std::move(opened), 0};
    }
    if (!part.empty() && part != ".") {
      int fd = ::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return failed(errno);
      UniqueFd next{fd};
      struct stat st {};
      if (::fstat(fd, &st) != 0) return failed(errno);
      if (S_ISLNK(st.st_mode)) return failed(ELOOP);
      if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
      held = std::move(next);
      at = held.get();
    }
    start = slash + 1;
  }
}

}  // namespace

Opened open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode, BeneathLinks links) {
  if (relative.find('\0') != std::string_view::npos) return failed(ENOENT);
  if (!walk_forced.load() && kernel_resolves.load()) {
    Opened opened = open_by_kernel(dir_fd, std::string(relative), flags, mode, links);
    // ENOSYS: an older kernel; EPERM: a sandbox's filter that knows no openat2.
    if (opened.error != ENOSYS && opened.error != EPERM) return opened;
    if (opened.error == ENOSYS) kernel_resolves.store(false);
  }
  return open_by_walk(dir_fd, relative, flags, mode);
}

bool leaves_folder(int error) { return error == EXDEV || error == ELOOP; }

void use_beneath_walk_for_tests(bool on) { walk_forced.store(on); }

}  // namespace core
