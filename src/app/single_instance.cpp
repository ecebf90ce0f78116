/*
 * Lets one instance per user run and hands later starts' arguments to it. claim_single_instance
 * takes an exclusive flock on instance.lock in a private runtime folder; the holder listens on
 * instance.sock through an InstanceListener, whose thread accepts connections, checks the peer's
 * user, decodes the message and passes the arguments and working folder to the handler. A start
 * that finds the lock held connects, sends its encoded arguments, closes its writing side and
 * waits for a one-byte acknowledgement. A folder, lock or socket that cannot be set up makes the
 * program run without the hand-off; only a hand-off that keeps failing until the deadline is an
 * error.
 */
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/log.hpp"
#include "core/paths.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {
// Wire format of one hand-off (all integers u32, native order: both ends are the same program):
// "QVSI", argument count, then per argument its length and bytes, then the working folder's length
// and bytes. The running instance answers one byte, 1, once it has the message.
constexpr char kMagic[4] = {'Q', 'V', 'S', 'I'};
// A received message is cut off at 1 MiB.
constexpr size_t kMaxMessage = 1 << 20;
// The argument count is checked against this before args is resized, so a large count cannot
// allocate a huge vector.
constexpr uint32_t kMaxArgs = 4096;
// Both the socket send and receive time-out and the claim's retry deadline.
constexpr auto kPeerTimeout = std::chrono::seconds(5);

std::string errno_text(int e) { return std::strerror(e); }

// After the time-out, a blocked send or recv fails with an error instead of waiting forever.
void set_timeouts(int fd) {
  timeval tv{static_cast<time_t>(kPeerTimeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may write only part of the data, so it loops; EINTR is retried, and a zero or error result
// fails. MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than SIGPIPE.
bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Example: args {"a","bc"} with cwd "/" gives 4 + 4 + (4+1) + (4+2) + (4+1) = 24 bytes.
std::string encode(const std::vector<std::string>& args, const std::string& cwd) {
  std::string out(kMagic, sizeof kMagic);
  put_u32(out, static_cast<uint32_t>(args.size()));
  for (const auto& a : args) {
    put_u32(out, static_cast<uint32_t>(a.size()));
    out += a;
  }
  put_u32(out, static_cast<uint32_t>(cwd.size()));
  out += cwd;
  return out;
}

// at is advanced only after a bounds check, so data.size() - at never wraps. Reader keeps a
// reference to data and must not outlive it.
struct Reader {
  const std::string& data;
  size_t at = 0;
  bool get_u32(uint32_t& v) {
    if (data.size() - at < sizeof v) return false;
    std::memcpy(&v, data.data() + at, sizeof v);
    at += sizeof v;
    return true;
  }
  bool get_bytes(uint32_t n, std::string& out) {
    if (data.size() - at < n) return false;
    out.assign(data, at, n);
    at += n;
    return true;
  }
};

// The message must end exactly after the working folder, so trailing bytes are rejected. On
// failure args may be partly filled; the caller uses it only on true.
bool decode(const std::string& data, std::vector<std::string>& args, std::string& cwd) {
  if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader r{data, sizeof kMagic};
  uint32_t count = 0;
  if (!r.get_u32(count) || count > kMaxArgs) return false;
  args.resize(count);
  for (auto& a : args) {
    uint32_t n = 0;
    if (!r.get_u32(n) || !r.get_bytes(n, a)) return false;
  }
  uint32_t n = 0;
  return r.get_u32(n) && r.get_bytes(n, cwd) && r.at == data.size();
}

// Reads until the peer closes its side, at most kMaxMessage bytes.
bool read_message(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    // Only an orderly close (n == 0) ends the message; the sender's shutdown(SHUT_WR) provides it.
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // The size is checked before appending, so out never exceeds kMaxMessage.
    if (out.size() + static_cast<size_t>(n) > kMaxMessage) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the credentials of the connecting process; its uid must equal this
  // process's effective uid.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

core::Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, so the path must be shorter than it.
  if (path.string().size() >= sizeof addr.sun_path)
    return core::err(fmt::format("socket path too long: {}", path.string()));
  std::strcpy(addr.sun_path, path.c_str());
  return addr;
}

// The folder must be ours and private: another user must not be able to place or reach the socket.
core::Status prepare_dir(const fs::path& dir) {
  // An existing folder is accepted here and then checked below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return core::err(fmt::format("cannot create {}: {}", dir.string(), errno_text(errno)));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0) return core::err(fmt::format("cannot inspect {}: {}", dir.string(), errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return core::err(fmt::format("{} is not a folder owned by this user", dir.string()));
  // Any other permissions, 0755 for example, are narrowed to 0700.
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0)
    return core::err(fmt::format("cannot make {} private: {}", dir.string(), errno_text(errno)));
  return {};
}

core::Result<int> listen_on(const fs::path& path) {
  QV_TRY(addr, socket_address(path));
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::err(fmt::format("socket: {}", errno_text(errno)));
  // bind fails on an existing path; this runs only after the lock was taken, so no live instance
  // owns the socket.
  unlink(path.c_str());  // a socket left by an instance that ended without cleaning up
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 16) != 0) {
    // errno is saved before close can overwrite it.
    int e = errno;
    close(fd);
    return core::err(fmt::format("cannot listen on {}: {}", path.string(), errno_text(e)));
  }
  return fd;
}

// One attempt to give the arguments to the running instance: true once it took them; otherwise the
// error's text.
core::Result<bool> try_hand_off(const fs::path& path, const std::vector<std::string>& args, const std::string& cwd) {
  QV_TRY(addr, socket_address(path));
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::err(fmt::format("socket: {}", errno_text(errno)));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    close(fd);
    return core::err(fmt::format("the running instance does not answer at {}: {}", path.string(), errno_text(e)));
  }
  set_timeouts(fd);
  char ack = 0;
  // shutdown(SHUT_WR) gives the listener's read_message its end of file; then the one byte must be
  // 1.
  bool ok = send_all(fd, encode(args, cwd)) && shutdown(fd, SHUT_WR) == 0 && recv(fd, &ack, 1, 0) == 1 && ack == 1;
  int e = errno;
  close(fd);
  if (ok) return true;
  return core::err(fmt::format("the running instance did not take the arguments: {}", errno_text(e)));
}
}  // namespace

// The listener takes ownership of both descriptors and starts serving at once.
InstanceListener::InstanceListener(int lock_fd, int listen_fd, fs::path socket_path, SecondStartHandler handler)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)), handler_(std::move(handler)) {
  thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
  // stopping_ is set before the shutdown, so a failing accept makes serve return instead of
  // sleeping.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  // Joined before close, so the thread never uses a closed descriptor.
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
  unlink(socket_path_.c_str());
  // The lock goes last, so the claim is released only after the socket file is removed.
  close(lock_fd_);
}

void InstanceListener::serve() {
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) return;
      // Any other accept failure waits 100 ms before the next attempt.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // e.g. out of descriptors
      continue;
    }
    set_timeouts(fd);
    std::vector<std::string> args;
    std::string cwd, message;
    bool ok = same_user(fd) && read_message(fd, message) && decode(message, args, cwd);
    if (ok) {
      char ack = 1;
      send(fd, &ack, 1, MSG_NOSIGNAL);
    } else {
      core::diag("[single-instance] Ignored a malformed or foreign hand-off");
    }
    close(fd);
    // The acknowledgement and close come before the handler, so the second start is not held up by
    // it; the handler runs on this thread.
    if (ok && handler_) handler_(args, cwd);
  }
}

std::optional<fs::path> single_instance_dir() {
  auto run = core::runtime_dir();
  // No runtime folder means no place for the lock and socket.
  if (!run) return std::nullopt;
  return *run / core::kAppIdentifier;
}

core::Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, SecondStartHandler handler) {
  auto dir = single_instance_dir();
  if (!dir) {
    core::diag("[single-instance] XDG_RUNTIME_DIR is not set: running without the single-instance hand-off");
    // An empty claim has no listener and is not handed off: the caller runs alone.
    return InstanceClaim{};
  }
  if (auto r = prepare_dir(*dir); !r.ok()) {
    core::diag("[single-instance] {}: running without the single-instance hand-off", r.error());
    return InstanceClaim{};
  }
  fs::path lock_path = *dir / "instance.lock";
  fs::path socket_path = *dir / "instance.sock";
  // The flock belongs to this descriptor and ends when it is closed or the process exits.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    core::diag("[single-instance] cannot open {}: {}: running without the hand-off", lock_path.string(), errno_text(errno));
    return InstanceClaim{};
  }
  std::error_code ec;
  // If the working folder cannot be read, an empty one is sent.
  std::string cwd = fs::current_path(ec).string();
  // The running instance may still be between its claim and its listen, or stopping: it lets the
  // claim go as its stop begins. Retry for a while, taking the claim as soon as it is free.
  const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
  // While the lock is held elsewhere, each turn tries a hand-off: success returns handed_off, and
  // failure retries every 50 ms until the 5 s deadline, then returns its error. A lock that comes
  // free ends the loop and this process becomes the instance.
  while (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    auto handed = try_hand_off(socket_path, args, cwd);
    if (handed.ok() || std::chrono::steady_clock::now() >= deadline) {
      close(lock_fd);
      if (!handed.ok()) return core::err(handed.error());
      InstanceClaim claim;
      claim.handed_off = true;
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto fd = listen_on(socket_path);
  if (!fd.ok()) {
    core::diag("[single-instance] {}: running without the hand-off", fd.error());
    // Closing the lock lets a later start claim it.
    close(lock_fd);
    return InstanceClaim{};
  }
  InstanceClaim claim;
  claim.listener = std::make_unique<InstanceListener>(lock_fd, *fd, socket_path, std::move(handler));
  return claim;
}

}  // namespace app
