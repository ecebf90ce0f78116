#include "shell/plugins/fs_plugin.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "core/beneath.hpp"
#include "core/fd_io.hpp"
#include "core/file_mode.hpp"
#include "core/file_replacement.hpp"
#include "core/json_decode.hpp"
#include "shell/access/fs_scope.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/plugin_command.hpp"
#include "shell/plugins/resources.hpp"

namespace shell::plugins {
namespace fs = std::filesystem;

namespace {
std::string errno_text(int e) { return std::strerror(e); }

// An open file that a page writes to in pieces.
struct FileResource : Resource {
  explicit FileResource(core::UniqueFd f) : fd(std::move(f)) {}
  std::mutex mu;
  core::UniqueFd fd;
};

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

// A text file read line by line: the page asks for one line at a time and the file stays open
// between calls.
struct LineReader : Resource {
  static constexpr size_t kMaxLineBytes = 1 << 20;

  LineReader(core::UniqueFd f, std::string p) : fd(std::move(f)), path(std::move(p)) {}

  // The next line without its line ending ("\n" or "\r\n"), or nothing at the end of the file.
  core::Result<std::optional<std::string>> next_line() {
    for (;;) {
      size_t nl = buffer.find('\n', scanned);
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        scanned = 0;
        return checked(std::move(line));
      }
      scanned = buffer.size();
      if (buffer.size() > kMaxLineBytes)
        return core::err(fmt::format("failed to read file {}: line {} is longer than 1 MiB", path, line_number + 1));
      if (at_end) {
        if (buffer.empty()) return std::optional<std::string>{};
        return checked(std::exchange(buffer, {}));  // the last line has no line ending
      }
      char chunk[65536];
      ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return core::err(fmt::format("failed to read file {}: {}", path, errno_text(errno)));
      if (n == 0) at_end = true;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  std::mutex mu;
  core::UniqueFd fd;
  std::string path;
  std::string buffer;   // read but not yet handed out
  size_t scanned = 0;   // bytes of `buffer` known to hold no line feed
  size_t line_number = 0;
  bool at_end = false;

 private:
  core::Result<std::optional<std::string>> checked(std::string line) {
    ++line_number;
    if (line.size() > kMaxLineBytes)
      return core::err(fmt::format("failed to read file {}: line {} is longer than 1 MiB", path, line_number));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!valid_utf8(line))
      return core::err(fmt::format("failed to read file {}: line {} is not UTF-8 text", path, line_number));
    return std::optional<std::string>{std::move(line)};
  }
};

struct OpenOptions {
  bool read = false, write = false, append = false, truncate = false, create = false, create_new = false;
  std::optional<uint32_t> mode;

  static core::Result<OpenOptions> decode(const json& v) {
    OpenOptions o;
    core::RecordReader r(v, "OpenOptions");
    r.field_or("read", o.read);
    r.field_or("write", o.write);
    r.field_or("append", o.append);
    r.field_or("truncate", o.truncate);
    r.field_or("create", o.create);
    r.field_or("createNew", o.create_new);
    r.field("mode", o.mode);
    return r.finish(o);
  }
  bool writes() const { return write || append || truncate || create || create_new; }
};

struct MkdirOptions {
  bool recursive = false;
  std::optional<uint32_t> mode;
  static core::Result<MkdirOptions> decode(const json& v) {
    MkdirOptions o;
    core::RecordReader r(v, "MkdirOptions");
    r.field_or("recursive", o.recursive);
    r.field("mode", o.mode);
    return r.finish(o);
  }
};

// File contents: raw bytes (a bytes call, which the command reads in place), an array of byte values,
// or a base64 text (a fraction of the size for large files).
struct ByteData {
  const json::binary_t* raw = nullptr;  // the call's own bytes, when given as bytes
  std::string decoded;
  std::string_view bytes() const {
    if (raw) return {reinterpret_cast<const char*>(raw->data()), raw->size()};
    return decoded;
  }
  static core::Result<ByteData> decode(const json& v) {
    if (v.is_binary()) return ByteData{&v.get_binary(), {}};
    if (v.is_string()) {
      auto decoded = core::base64_decode(v.get_ref<const std::string&>());
      if (!decoded) return core::invalid_value(v, "base64 text");
      return ByteData{nullptr, std::move(*decoded)};
    }
    if (!v.is_array()) return core::invalid_type(v, "a sequence");
    ByteData out;
    out.decoded.resize(v.size());
    size_t i = 0;
    for (const auto& b : v) {
      if (!b.is_number_integer()) return core::invalid_type(b, "u8");
      if (b.get<int64_t>() < 0 || b.get<int64_t>() > 255) return core::invalid_value(b, "u8");
      out.decoded[i++] = static_cast<char>(b.get<int64_t>());
    }
    return out;
  }
};

// A path as text, or as its bytes (a bytes call: the page asks for a file's bytes that way, and gets
// them back as bytes).
struct PathArg {
  std::string text;
  bool as_bytes = false;
  static core::Result<PathArg> decode(const json& v) {
    if (!v.is_binary()) {
      QV_TRY(text, core::decode_json<std::string>(v));
      return PathArg{std::move(text), false};
    }
    const auto& b = v.get_binary();
    return PathArg{std::string(b.begin(), b.end()), true};
  }
};

// A path of the scope as its folder, held open, and the names beneath it. Every operation opens what it
// acts on beneath that folder and takes no link on the way: the path was resolved when it was checked,
// so a link met now was put there since (a folder swapped for a link) and would lead elsewhere.
struct InScope {
  core::UniqueFd folder;
  fs::path relative;  // "." for the folder itself
  std::string given;

  core::Error failure(const char* what, int error) const {
    if (core::leaves_folder(error)) return core::Error{fmt::format("forbidden path: {}", given)};
    return core::Error{fmt::format("{} {}: {}", what, given, errno_text(error))};
  }
  // Opens `at` (a part of `relative`, or all of it) beneath the folder.
  core::Result<core::UniqueFd> open(const fs::path& at, int flags, const char* what, mode_t mode = 0) const {
    auto opened = core::open_beneath(folder.get(), at.native(), flags, mode, core::BeneathLinks::kRefused);
    if (!opened.fd) return failure(what, opened.error);
    return std::move(opened.fd);
  }
  core::Result<core::UniqueFd> open(int flags, const char* what, mode_t mode = 0) const {
    return open(relative, flags, what, mode);
  }
  // A file, opened without waiting (a FIFO put in its place would hold the call for ever) and refused
  // when it is a FIFO, a device or a socket. (A folder fails as it always did, on its first read.)
  core::Result<core::UniqueFd> open_file(int flags, mode_t mode = 0) const {
    QV_TRY(fd, open(flags | O_NONBLOCK, "failed to open file", mode));
    if (core::is_special_file(fd.get())) return core::err(fmt::format("failed to open file {}: {}", given, core::kNotARegularFile));
    return fd;
  }
  // The folder that holds the last name, and that name.
  core::Result<std::pair<core::UniqueFd, std::string>> open_parent(const char* what) const {
    fs::path parent = relative.parent_path();
    QV_TRY(fd, open(parent.empty() ? fs::path(".") : parent, O_PATH | O_DIRECTORY, what));
    return std::pair{std::move(fd), relative.filename().string()};
  }
};

core::Result<InScope> in_scope(const std::string& given, FsAccess access) {
  QV_TRY(located, locate_in_fs_scope(given, access));
  core::UniqueFd folder(::open(located.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return core::err(fmt::format("failed to open folder {}: {}", located.folder.string(), errno_text(errno)));
  return InScope{std::move(folder), std::move(located.relative), given};
}

core::Result<std::string> read_whole(const std::string& given, size_t max_bytes = SIZE_MAX) {
  QV_TRY(at, in_scope(given, FsAccess::Read));
  QV_TRY(fd, at.open_file(O_RDONLY));
  return core::read_regular_file(fd.get(), max_bytes).context(fmt::format("failed to read file {}", given));
}

int open_flags(const OpenOptions& o) {
  int flags = O_CLOEXEC | O_NOFOLLOW;
  bool wr = o.write || o.append || o.truncate || o.create || o.create_new;
  flags |= (o.read && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  if (o.append) flags |= O_APPEND;
  if (o.truncate) flags |= O_TRUNC;
  if (o.create) flags |= O_CREAT;
  if (o.create_new) flags |= O_CREAT | O_EXCL;
  return flags;
}

core::Result<json> exists(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(at, in_scope(path, FsAccess::Read));
  auto found = core::open_beneath(at.folder.get(), at.relative.native(), O_PATH, 0, core::BeneathLinks::kRefused);
  if (found.fd) return json(true);
  if (found.error == ENOENT || found.error == ENOTDIR) return json(false);
  return at.failure("failed to check path", found.error);
}

core::Result<json> make_dir(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(given, args.get<std::optional<MkdirOptions>>("options"));
  MkdirOptions options = given.value_or(MkdirOptions{});
  QV_TRY(at, in_scope(path, FsAccess::Write));
  const char* what = "failed to create directory";
  if (options.recursive) {
    // One folder at a time, each opened beneath the one before once it exists.
    core::UniqueFd current;
    int current_fd = at.folder.get();
    for (const auto& name : at.relative) {
      if (name == ".") continue;
      if (::mkdirat(current_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return at.failure(what, errno);
      auto next = core::open_beneath(current_fd, name.native(), O_PATH | O_DIRECTORY, 0, core::BeneathLinks::kRefused);
      if (!next.fd) return at.failure(what, next.error);
      current = std::move(next.fd);
      current_fd = current.get();
    }
    return json(nullptr);
  }
  mode_t mode = options.mode.value_or(0777) & 07777;
  if (at.relative == ".") return at.failure(what, EEXIST);
  QV_TRY(parent, at.open_parent(what));
  if (::mkdirat(parent.first.get(), parent.second.c_str(), mode) != 0) return at.failure(what, errno);
  return json(nullptr);
}

// A file whole, refused on its size before any of it is read when it holds more than the caller's
// `maxBytes` or the bound of its form: as bytes, what a call's bytes may hold; as an array of numbers,
// far less (each byte costs some sixteen in JSON values and text).
constexpr size_t kMaxNumbersFileBytes = size_t{16} << 20;

core::Result<json> read_file(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<PathArg>("path"));
  QV_TRY(asked, args.get<std::optional<uint64_t>>("maxBytes"));
  const size_t bound = path.as_bytes ? kMaxCallBytes : kMaxNumbersFileBytes;
  const size_t max_bytes = asked ? static_cast<size_t>(std::min<uint64_t>(*asked, bound)) : bound;
  QV_TRY(bytes, read_whole(path.text, max_bytes));
  if (path.as_bytes) return json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return json(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

core::Result<json> read_text_file(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(text, read_whole(path));
  if (!valid_utf8(text)) return core::err(fmt::format("failed to read file {}: the file is not UTF-8 text", path));
  return json(std::move(text));
}

core::Result<json> read_text_file_lines(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(at, in_scope(path, FsAccess::Read));
  QV_TRY(fd, at.open_file(O_RDONLY));
  QV_TRY(rid, add_resource(std::make_shared<LineReader>(std::move(fd), path)));
  return json(rid);
}

// The next line's UTF-8 bytes followed by one byte that is 1 when the end was reached (then the line
// is empty and the reader is released) and 0 otherwise. A read error releases the reader too.
core::Result<json> read_text_file_lines_next(const commands::CommandArgs& args) {
  QV_TRY(rid, args.get<uint32_t>("rid"));
  QV_TRY(reader, get_resource<LineReader>(rid));
  core::Result<std::optional<std::string>> line = [&] {
    std::lock_guard lock(reader->mu);
    return reader->next_line();
  }();
  if (!line.ok() || !*line) (void)close_resource(rid);
  if (!line.ok()) return std::move(line).take_error();
  std::vector<uint8_t> bytes;
  if (*line) bytes.assign((*line)->begin(), (*line)->end());
  bytes.push_back(*line ? 0 : 1);
  return json(std::move(bytes));
}

core::Result<json> read_dir(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(at, in_scope(path, FsAccess::Read));
  QV_TRY(fd, at.open(O_RDONLY | O_DIRECTORY, "failed to read directory"));
  std::unique_ptr<DIR, decltype(&::closedir)> dir(::fdopendir(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)), ::closedir);
  if (!dir) return at.failure("failed to read directory", errno);
  json out = json::array();
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A name that is not UTF-8 cannot travel as JSON text; such entries are left out.
    if (!valid_utf8(name)) continue;
    struct stat own {}, target {};
    bool is_link = ::fstatat(fd.get(), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    bool followed = ::fstatat(fd.get(), entry->d_name, &target, 0) == 0;
    out.push_back({{"name", std::string(name)},
                   {"isDirectory", followed && S_ISDIR(target.st_mode)},
                   {"isFile", followed && S_ISREG(target.st_mode)},
                   {"isSymlink", is_link}});
  }
  return out;
}

// A whole file replaced: written beside it and renamed over it once every byte is in, so a write that
// fails (a full disk) leaves the previous file as it was. The file is first opened for writing as it
// stands (untouched), so what could not be written before is refused as before; it keeps its mode.
core::Result<json> replace_file(const InScope& at, std::string_view data, const OpenOptions& o) {
  const char* what = "failed to open file";
  auto current = core::open_beneath(at.folder.get(), at.relative.native(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0,
                                    core::BeneathLinks::kRefused);
  // A new file gets the mode asked for as the umask leaves it, as if it were created in place.
  mode_t mode = core::new_file_mode(o.mode.value_or(0666));
  if (current.fd) {
    if (core::is_special_file(current.fd.get()))
      return core::err(fmt::format("{} {}: {}", what, at.given, core::kNotARegularFile));
    struct stat st {};
    if (::fstat(current.fd.get(), &st) != 0) return at.failure(what, errno);
    mode = st.st_mode & 07777;
  } else if (current.error != ENOENT || !o.create) {
    return at.failure(what, current.error);
  }
  QV_TRY(parent, at.open_parent(what));
  const std::string failed = fmt::format("failed to write file {}", at.given);
  QV_TRY(out, core::FileReplacement::create_in(parent.first.get(), parent.second, mode).context(failed));
  QV_TRY_VOID(out.write(data).context(failed));
  QV_TRY_VOID(out.commit().context(failed));
  return json(nullptr);
}

core::Result<json> write_file(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(data, args.get<ByteData>("data"));
  QV_TRY(options_json, args.get<std::optional<json>>("options"));
  OpenOptions o;
  o.write = true;
  o.create = true;
  o.truncate = true;
  if (options_json && options_json->is_object()) {
    core::RecordReader r(*options_json, "WriteFileOptions");
    bool append = false, create = true, create_new = false;
    r.field_or("append", append);
    r.field_or("create", create);
    r.field_or("createNew", create_new);
    r.field("mode", o.mode);
    QV_TRY_VOID(r.finish(0));
    o.append = append;
    o.truncate = !append;
    o.create = create;
    o.create_new = create_new;
  }
  QV_TRY(at, in_scope(path, FsAccess::Write));
  // Appending adds to the file where it is; a new file (createNew) has nothing before it to lose.
  if (o.truncate && !o.create_new) return replace_file(at, data.bytes(), o);
  QV_TRY(fd, at.open_file(open_flags(o), o.mode.value_or(0666) & 07777));
  QV_TRY_VOID(core::write_all(fd.get(), data.bytes()).context(fmt::format("failed to write file {}", path)));
  return json(nullptr);
}

core::Result<json> open_file(const commands::CommandArgs& args) {
  QV_TRY(path, args.get<std::string>("path"));
  QV_TRY(given, args.get<std::optional<OpenOptions>>("options"));
  OpenOptions options = given.value_or(OpenOptions{});
  if (!options.read && !options.writes()) options.read = true;
  QV_TRY(at, in_scope(path, options.writes() ? FsAccess::Write : FsAccess::Read));
  QV_TRY(fd, at.open_file(open_flags(options), options.mode.value_or(0666) & 07777));
  QV_TRY(rid, add_resource(std::make_shared<FileResource>(std::move(fd))));
  return json(rid);
}

core::Result<json> write_to(const commands::CommandArgs& args) {
  QV_TRY(rid, args.get<uint32_t>("rid"));
  QV_TRY(data, args.get<ByteData>("data"));
  QV_TRY(file, get_resource<FileResource>(rid));
  std::lock_guard lock(file->mu);
  QV_TRY_VOID(core::write_all(file->fd.get(), data.bytes()).context("failed to write to the file"));
  return json(data.bytes().size());
}
}  // namespace

void register_fs_plugin() {
  register_blocking("plugin:fs|exists", exists);
  register_blocking("plugin:fs|mkdir", make_dir);
  register_blocking("plugin:fs|read_file", read_file);
  register_blocking("plugin:fs|read_text_file", read_text_file);
  register_blocking("plugin:fs|read_text_file_lines", read_text_file_lines);
  register_blocking("plugin:fs|read_text_file_lines_next", read_text_file_lines_next);
  register_blocking("plugin:fs|read_dir", read_dir);
  register_blocking("plugin:fs|write_file", write_file);
  register_blocking("plugin:fs|open", open_file);
  register_blocking("plugin:fs|write", write_to);
}

}  // namespace shell::plugins
