#include "core/gated_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace core {

using Clock = std::chrono::steady_clock;

struct GatedHttpServer::Connection {
  explicit Connection(int f) : fd(f) {}
  ~Connection() { ::close(fd); }
  int fd;
  std::string buffer;   // read from the socket, not yet handled (a head, or the start of the next request)
  size_t consumed = 0;  // bytes of `buffer` the request handling has taken
  Clock::time_point deadline;
  bool head_started = false;
  bool close_after = false;
  size_t answered = 0;
  // Of the answer being written: the bytes its reader has taken, and the time spent waiting for room.
  size_t written = 0;
  Clock::duration waited{};
};

namespace {
thread_local GatedHttpServer::Connection* current_connection = nullptr;

// The length of the first complete head in `bytes` (request line, header lines, the blank line), read
// the way the request parser reads it: lines end with "\n" and the head ends at a line that is "\r\n".
size_t head_length(std::string_view bytes) {
  size_t line_start = bytes.find('\n');
  if (line_start == std::string_view::npos) return 0;
  ++line_start;  // past the request line
  for (;;) {
    size_t end = bytes.find('\n', line_start);
    if (end == std::string_view::npos) return 0;
    if (end == line_start + 1 && bytes[line_start] == '\r') return end + 1;
    line_start = end + 1;
  }
}

int poll_one(int fd, short events, time_t sec, time_t usec) {
  pollfd p{fd, events, 0};
  int timeout_ms = static_cast<int>(sec * 1000 + usec / 1000);
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? p.revents : n;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(in->sin_port);
}

// The request handling's view of a connection: what the gate read first, then the socket itself.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(GatedHttpServer::Connection& c, time_t read_sec, time_t read_usec, time_t write_sec,
                   time_t write_usec)
      : c_(c), read_sec_(read_sec), read_usec_(read_usec), write_sec_(write_sec), write_usec_(write_usec) {}

  bool is_readable() const override {
    return c_.consumed < c_.buffer.size() || poll_one(c_.fd, POLLIN, read_sec_, read_usec_) > 0;
  }
  // Waits for room to write, within the write time-out and what is left of the answer's waiting allowance.
  bool is_writable() const override {
    const auto allowance = GatedHttpServer::kWriteGrace +
                           std::chrono::seconds(c_.written / GatedHttpServer::kMinWriteRate) - c_.waited;
    const auto timeout = std::min<Clock::duration>(
        allowance, std::chrono::seconds(write_sec_) + std::chrono::microseconds(write_usec_));
    const auto timeout_us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    if (timeout_us <= 0) return false;
    const auto start = Clock::now();
    int ready = poll_one(c_.fd, POLLOUT, timeout_us / 1000000, timeout_us % 1000000);
    c_.waited += Clock::now() - start;
    if (ready <= 0 || (ready & (POLLERR | POLLHUP))) return false;
    // A peer that has gone shows as readable with nothing to read.
    char probe;
    return poll_one(c_.fd, POLLIN, 0, 0) <= 0 || ::recv(c_.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (c_.consumed < c_.buffer.size()) {
      size_t n = std::min(size, c_.buffer.size() - c_.consumed);
      std::memcpy(ptr, c_.buffer.data() + c_.consumed, n);
      c_.consumed += n;
      return static_cast<ssize_t>(n);
    }
    if (poll_one(c_.fd, POLLIN, read_sec_, read_usec_) <= 0) return -1;
    for (;;) {
      ssize_t n = ::recv(c_.fd, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  // Never blocks in the send itself (a blocking send waits until all of `ptr` is taken, however
  // slowly): waiting happens in is_writable, where it is bounded.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        c_.written += static_cast<size_t>(n);
        return n;
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) return -1;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  GatedHttpServer::Connection& c_;
  time_t read_sec_, read_usec_, write_sec_, write_usec_;
};

}  // namespace

GatedHttpServer::GatedHttpServer(HeadCheck checked, TaskPool& checked_pool, TaskPool& other_pool)
    : checked_(std::move(checked)), checked_pool_(checked_pool), other_pool_(other_pool) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  // The library hands each accepted connection straight to process_and_close_socket, which only
  // passes it to the gate: no worker of the library's own is ever held.
  // For ThreadSanitizer runs, compile against the library's full single header (its code inline):
  // the packaged shared library is not instrumented, so the locking and atomics inside it are
  // invisible and TSan reports races between pool workers there. Built header-only, concurrent calls,
  // bytes calls, event streams and slow readers show no race in the library or here.
  new_task_queue = [] {
    struct Inline : httplib::TaskQueue {
      void enqueue(std::function<void()> fn) override { fn(); }
      void shutdown() override {}
    };
    return new Inline();
  };
  gate_ = std::thread([this] { run_gate(); });
}

GatedHttpServer::~GatedHttpServer() {
  drain();
  ::close(epoll_fd_);
  ::close(wake_fd_);
}

void GatedHttpServer::close_after_answer() {
  if (current_connection) current_connection->close_after = true;
}

bool GatedHttpServer::process_and_close_socket(socket_t sock) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  enter_gate(std::make_unique<Connection>(sock));
  return true;
}

void GatedHttpServer::enter_gate(std::unique_ptr<Connection> c) {
  if (stopping_) return;
  c->buffer.erase(0, c->consumed);
  c->consumed = 0;
  if (head_length(c->buffer) > 0) return dispatch(std::move(c));  // the next request is already here
  c->head_started = !c->buffer.empty();
  c->deadline = Clock::now() + (c->head_started ? std::chrono::seconds(kHeadDeadline) : std::chrono::seconds(kIdleDeadline));
  std::lock_guard lock(mu_);
  if (waiting_.size() >= kMaxWaitingConnections) {
    // The connection nearest its deadline makes room: a client sending a whole head at once never waits long.
    auto oldest = std::min_element(waiting_.begin(), waiting_.end(),
                                   [](const auto& a, const auto& b) { return a.second->deadline < b.second->deadline; });
    close_waiting(oldest->first);
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = c->fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c->fd, &ev) != 0) return;  // closed with `c`
  int fd = c->fd;
  waiting_.emplace(fd, std::move(c));
  uint64_t one = 1;
  ssize_t w = ::write(wake_fd_, &one, sizeof one);  // the gate recomputes its next deadline
  (void)w;
}

void GatedHttpServer::close_waiting(int fd) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  waiting_.erase(fd);
}

void GatedHttpServer::run_gate() {
  std::vector<epoll_event> events(64);
  std::vector<std::unique_ptr<Connection>> ready;
  while (!stopping_) {
    int timeout_ms = 1000;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second->deadline <= now) {
          ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->first, nullptr);
          it = waiting_.erase(it);
          continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second->deadline - now).count() + 1;
        timeout_ms = std::min<int>(timeout_ms, static_cast<int>(left));
        ++it;
      }
    }
    int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
    if (n < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(mu_);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake_fd_) {
          uint64_t count;
          ssize_t r = ::read(wake_fd_, &count, sizeof count);
          (void)r;
          continue;
        }
        auto it = waiting_.find(fd);
        if (it == waiting_.end()) continue;
        Connection& c = *it->second;
        bool gone = false;
        char chunk[16384];
        for (;;) {
          ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (got <= 0) {
            gone = true;
            break;
          }
          c.buffer.append(chunk, static_cast<size_t>(got));
          if (c.buffer.size() > kMaxHeadBytes) break;
        }
        if (!c.head_started && !c.buffer.empty()) {
          c.head_started = true;
          c.deadline = std::min(c.deadline, Clock::now() + std::chrono::seconds(kHeadDeadline));
        }
        bool complete = head_length(c.buffer) > 0;
        if (complete) {
          ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
          ready.push_back(std::move(it->second));
          waiting_.erase(it);
        } else if (gone || c.buffer.size() > kMaxHeadBytes) {
          close_waiting(fd);
        }
      }
    }
    for (auto& c : ready) dispatch(std::move(c));
    ready.clear();
  }
  std::lock_guard lock(mu_);
  for (auto& [fd, c] : waiting_) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  waiting_.clear();
}

void GatedHttpServer::dispatch(std::unique_ptr<Connection> c) {
  std::string_view head(c->buffer.data(), head_length(c->buffer));
  TaskPool& pool = checked_(head) ? checked_pool_ : other_pool_;
  {
    std::lock_guard lock(mu_);
    ++in_flight_;
  }
  // The task owns the connection; a pool's task is a copyable function, hence the shared holder.
  auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(c));
  pool.spawn([this, held] { serve(std::move(*held)); });
}

void GatedHttpServer::serve(std::unique_ptr<Connection> c) {
  ConnectionStream stream(*c, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
  bool last = ++c->answered >= keep_alive_max_count_;
  c->written = 0;
  c->waited = {};
  bool closed = false;
  current_connection = c.get();
  bool ok = process_request(stream, last, closed, {});
  current_connection = nullptr;
  if (ok && !closed && !last && !c->close_after) enter_gate(std::move(c));
  c.reset();  // closes the connection unless the gate has it
  std::lock_guard lock(mu_);
  if (--in_flight_ == 0) idle_cv_.notify_all();
}

void GatedHttpServer::close_gate() {
  if (!stopping_.exchange(true)) {
    uint64_t one = 1;
    ssize_t w = ::write(wake_fd_, &one, sizeof one);
    (void)w;
    if (gate_.joinable()) gate_.join();
  }
}

void GatedHttpServer::drain() {
  close_gate();
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
}

bool GatedHttpServer::drain(std::chrono::milliseconds patience) {
  close_gate();
  std::unique_lock lock(mu_);
  auto idle = [this] { return in_flight_ == 0; };
  // A patience past the clock's range is no bound at all: adding it to the time would overflow.
  const auto now = Clock::now();
  if (patience >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    idle_cv_.wait(lock, idle);
    return true;
  }
  return idle_cv_.wait_until(lock, now + std::max(patience, std::chrono::milliseconds::zero()), idle);
}

}  // namespace core
