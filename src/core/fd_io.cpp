#include "core/fd_io.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace core {

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {
// Appends to `out` until the end or until it holds `max_bytes`. Grown a chunk at a time, never past
// `max_bytes`; a caller that knows the size reserves it first.
Status read_into(int fd, std::string& out, size_t max_bytes) {
  constexpr size_t kChunk = size_t{1} << 16;
  while (out.size() < max_bytes) {
    const size_t want = std::min(kChunk, max_bytes - out.size());
    const size_t at = out.size();
    if (out.capacity() < at + want) out.reserve(std::min(std::max(at + want, 2 * out.capacity()), max_bytes));
    out.resize(at + want);
    ssize_t n = ::read(fd, out.data() + at, want);
    const int error = errno;
    out.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) return err(std::strerror(error));
    if (n == 0) break;
  }
  return {};
}
}  // namespace

Result<std::string> read_up_to(int fd, size_t max_bytes) {
  std::string out;
  QV_TRY_VOID(read_into(fd, out, max_bytes));
  return out;
}

bool is_special_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<uint64_t> regular_file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return err(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(kNotARegularFile);
  return static_cast<uint64_t>(st.st_size);
}

Result<std::string> read_regular_file(int fd, size_t max_bytes) {
  auto too_large = [max_bytes] { return err(fmt::format("the file is larger than {} bytes", max_bytes)); };
  QV_TRY(size, regular_file_size(fd));
  if (size > max_bytes) return too_large();
  // One byte past the bound tells a file that grew since its size was read.
  const size_t bound = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
  std::string out;
  out.reserve(std::min<size_t>(static_cast<size_t>(size) + 1, bound));
  QV_TRY_VOID(read_into(fd, out, bound));
  if (out.size() > max_bytes) return too_large();
  return out;
}

}  // namespace core
