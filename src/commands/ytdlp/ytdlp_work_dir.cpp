#include "commands/ytdlp/ytdlp_work_dir.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace commands {

namespace fs = std::filesystem;

core::Result<YtdlpWorkDir> YtdlpWorkDir::create(const std::string& prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return core::err(ec.message());
  std::string tmpl = (base / (prefix + "_XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return core::err(std::strerror(errno));
  return YtdlpWorkDir(fs::path(tmpl));
}

YtdlpWorkDir::~YtdlpWorkDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // a failure leaves the folder behind; nothing more to do
}

core::Result<std::string> YtdlpWorkDir::read_text_file(const fs::path& name) const {
  fs::path full = name.is_absolute() ? name : path_ / name;
  // Lexically inside the folder, one level down, and no link: nothing outside it can be read.
  fs::path normal = full.lexically_normal();
  if (normal.parent_path() != path_.lexically_normal() || normal.filename().empty())
    return core::err("the file is not inside the run's folder");
  int fd = ::open(normal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return core::err(std::strerror(errno));
  struct stat st {};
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
      int e = errno;
      ::close(fd);
      return core::err(std::strerror(e));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!g_utf8_validate(content.data(), static_cast<gssize>(content.size()), nullptr))
    return core::err("stream did not contain valid UTF-8");
  return content;
}

}  // namespace commands
