/*
 * Creates, reads from and cleans up the private folders of yt-dlp runs. create builds a mkdtemp
 * template from the kind's prefix, the video id, "_pid" and this process id. owner_of parses that
 * same layout back out of a folder name. remove_leftover_work_dirs pairs it with a kill(pid, 0)
 * probe to find folders whose process has ended. read_text_file only opens plain files sitting
 * directly in the run's folder.
 */
#include "commands/ytdlp/ytdlp_work_dir.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "commands/ytdlp/youtube_addresses.hpp"
#include "core/log.hpp"

namespace commands {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kOwnerTag = "_pid";
constexpr size_t kUniqueSuffixLength = 6;  // mkdtemp's "XXXXXX"

std::string_view prefix_of(RunFolderKind kind) {
  return kind == RunFolderKind::Subtitles ? "quorvantis_subs_" : "quorvantis_ytdlp_";
}

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The process id a run folder's name carries, or nothing for any other name.
std::optional<pid_t> owner_of(std::string_view name) {
  std::string_view rest;  // after the kind's prefix: "<video id>_pid<process id>_XXXXXX"
  for (auto kind : {RunFolderKind::Subtitles, RunFolderKind::Transcript})
    if (name.starts_with(prefix_of(kind))) rest = name.substr(prefix_of(kind).size());
  constexpr size_t kIdLength = 11;
  // Shortest accepted rest is 11 + 4 + 2 + 6 = 23 characters, as in an 11-character id, "_pid7"
  // and "_a1B2c3". This also guarantees the owner slice holds "_pid" plus at least one more
  // character. A name with no known prefix leaves rest empty and fails here.
  if (rest.size() < kIdLength + kOwnerTag.size() + 2 + kUniqueSuffixLength) return std::nullopt;
  std::string_view id = rest.substr(0, kIdLength);
  // The owner is what lies between the id and the final seven characters. For
  // "<id>_pid12345_a1B2c3" (27 characters) it is substr(11, 9), which is "_pid12345".
  std::string_view owner = rest.substr(kIdLength, rest.size() - kIdLength - 1 - kUniqueSuffixLength);  // "_pid<id>"
  std::string_view unique = rest.substr(rest.size() - 1 - kUniqueSuffixLength);                        // "_XXXXXX"
  if (!is_youtube_video_id(id) || !owner.starts_with(kOwnerTag) || unique.front() != '_' ||
      !std::all_of(unique.begin() + 1, unique.end(), is_letter_or_digit))
    return std::nullopt;
  std::string_view digits = owner.substr(kOwnerTag.size());
  // The length check above keeps digits non-empty, so front() is in range. A zero-led number
  // cannot come from create's formatting, so the name is not one of ours.
  if (digits.front() == '0') return std::nullopt;  // never written with a leading zero
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole digit run must parse. Trailing characters or a value that overflows pid_t reject the
  // name.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 only probes for the process. EPERM means it exists under another user, so it counts as
// running. A recycled process id also keeps a folder.
bool is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }
}  // namespace

core::Result<YtdlpWorkDir> YtdlpWorkDir::create(RunFolderKind kind, std::string_view video_id) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return core::err(ec.message());
  // For example, the system temporary folder plus "quorvantis_subs_<id>_pid4242_XXXXXX".
  std::string tmpl = (base / fmt::format("{}{}{}{}_XXXXXX", prefix_of(kind), video_id, kOwnerTag, ::getpid())).string();
  // mkdtemp fills in the six X characters in place and creates the folder, so tmpl then holds the
  // real path.
  if (!::mkdtemp(tmpl.data())) return core::err(std::strerror(errno));
  return YtdlpWorkDir(fs::path(tmpl));
}

YtdlpWorkDir::~YtdlpWorkDir() {
  // A moved-from object has an empty path, so only the current owner removes the folder.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // a failure leaves the folder behind; nothing more to do
}

core::Result<std::string> YtdlpWorkDir::read_text_file(const fs::path& name) const {
  fs::path full = name.is_absolute() ? name : path_ / name;
  // Lexically inside the folder, one level down, and no link: nothing outside it can be read.
  fs::path normal = full.lexically_normal();
  // The normalized path's parent must be exactly the folder. "x/../f" passes as "f", while
  // "sub/f", "../f" or a trailing slash fail.
  if (normal.parent_path() != path_.lexically_normal() || normal.filename().empty())
    return core::err("the file is not inside the run's folder");
  // O_NOFOLLOW makes open fail when the last component is a symbolic link.
  int fd = ::open(normal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return core::err(std::strerror(errno));
  struct stat st {};
  // fstat checks the descriptor that was actually opened, not the name again.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::err("not a regular file");
  }
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved because close may overwrite it.
      int e = errno;
      ::close(fd);
      return core::err(std::strerror(e));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // An empty file passes and yields an empty string.
  if (!g_utf8_validate(content.data(), static_cast<gssize>(content.size()), nullptr))
    return core::err("stream did not contain valid UTF-8");
  return content;
}

size_t remove_leftover_work_dirs(const fs::path& dir) {
  size_t removed = 0;
  std::error_code ec;
  // Iteration stops at the first error, so an unreadable folder removes nothing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = owner_of(it->path().filename().native());
    if (!owner || is_running(*owner)) continue;
    // Only a real folder of this user's (never a link to somewhere else).
    struct stat st {};
    // lstat describes a link itself, so a link to a folder is not followed and is skipped.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (gone) {
      core::diag("[ytdlp] Could not remove the leftover folder {}: {}", it->path().string(), gone.message());
      continue;
    }
    ++removed;
  }
  return removed;
}

size_t remove_leftover_work_dirs() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // With no temporary folder available, nothing is removed and 0 is answered.
  return ec ? 0 : remove_leftover_work_dirs(base);
}

}  // namespace commands
