#pragma once
// Opening names beneath a folder held open by its descriptor, never leaving it. The check is the
// opening itself: a link planted inside the folder, or a folder swapped for a link between a check and
// a write, cannot take the operation elsewhere. Used where the program writes, reads or deletes inside
// a folder it was granted while others (the user, another program) may change what lies in it.
#include <sys/types.h>

#include <string_view>
#include <utility>

namespace core {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How links met on the way are taken.
enum class BeneathLinks {
  kStayBeneath,  // followed while they stay beneath the folder (where the kernel can tell; else refused)
  kRefused,      // none, anywhere on the way
};

// A descriptor, or the errno that stopped the opening: EXDEV when the path would leave the folder
// ("..", an absolute path, a link pointing out), ELOOP for a link where none is taken.
struct Opened {
  UniqueFd fd;
  int error = 0;
};

// Opens `relative` ("name" or "a/b/name", never absolute) beneath the folder open at `dir_fd`, with
// open(2)'s `flags` and `mode` (O_CLOEXEC is always added).
Opened open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode = 0,
                    BeneathLinks links = BeneathLinks::kStayBeneath);

// True for the errors of open_beneath that mean "this would leave the folder".
bool leaves_folder(int error);

// Tests only: take the component walk (every link refused) even where the kernel resolves beneath.
void use_beneath_walk_for_tests(bool on);

}  // namespace core
