#pragma once
// An outside service that never answers, for tests of what waits on one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"

namespace testsupport {

// An outside service that takes every connection and never answers until it is destroyed.
class StalledService {
 public:
  StalledService() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1024);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::lock_guard lock(mu_);
        held_.push_back(c);
      }
    });
  }
  ~StalledService() { release(); }
  // Stops listening and drops every held request (their clients see the connection end).
  void release() {
    if (!acceptor_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (int c : held_) ::close(c);
    held_.clear();
  }
  int port() const { return port_; }
  size_t held() {
    std::lock_guard lock(mu_);
    return held_.size();
  }
  // Whether a client has given up on one of the held requests (its side of the connection closed).
  bool any_abandoned() {
    std::lock_guard lock(mu_);
    for (int c : held_) {
      // The request's bytes come first; the end of the connection shows once they are read.
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0) return true;
    }
    return false;
  }

 private:
  int fd_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<int> held_;
  std::thread acceptor_;
};

// The app's environment with YouTube's watch pages served by `youtube`.
inline std::map<std::string, std::string> env_with_stalled_youtube(const TempDir& dir, const StalledService& youtube) {
  auto env = testsupport::isolated_app_env(dir.path());
  env["QUORVANTIS_YTDLP"] = "/bin/false";  // the transcript falls back to the watch page at once
  env["QUORVANTIS_YOUTUBE_WEB_URL"] = "http://127.0.0.1:" + std::to_string(youtube.port());
  return env;
}
}  // namespace testsupport
