#pragma once
// Serve mode's HTTP server: cpp-httplib's request handling, with connections scheduled by us. A
// connection waits in one gate thread until a whole request head has arrived (within a short
// deadline), so a slow or idle client never holds a worker; a head that carries the start's token
// then goes to a pool that grows with the calls in flight (a call waiting on an outside service never
// holds back a quick one), any other to a small pool of its own. After each answer the connection
// goes back to the gate for its next request.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/task_pool.hpp"

namespace shell {

class GatedHttpServer : public httplib::Server {
 public:
  // Whether a complete request head (request line and header lines) carries the start's token.
  using HeadCheck = std::function<bool(std::string_view head)>;

  explicit GatedHttpServer(HeadCheck authenticated);
  ~GatedHttpServer() override;

  // For a handler: the connection of the request being handled closes after its answer (a request
  // refused before its body was read, whose body must not be taken for the next request).
  static void close_after_answer();

  // After stop(): closes the connections waiting in the gate and waits for the requests in flight, at
  // most `patience`. False when some are still running: the server must then outlive them.
  bool drain(std::chrono::milliseconds patience = std::chrono::milliseconds::max());

  // A head's time to arrive once its first byte has, and an idle connection's time to start one.
  static constexpr std::chrono::seconds kHeadDeadline{2};
  static constexpr std::chrono::seconds kIdleDeadline{5};
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr size_t kMaxWaitingConnections = 512;

  struct Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  void enter_gate(std::unique_ptr<Connection> c);
  void run_gate();
  void dispatch(std::unique_ptr<Connection> c);
  void serve(std::unique_ptr<Connection> c);
  void close_waiting(int fd);  // with mu_ held

  HeadCheck authenticated_;
  core::TaskPool& calls_;
  core::TaskPool& others_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::condition_variable idle_cv_;
  std::map<int, std::unique_ptr<Connection>> waiting_;  // by socket, guarded by mu_
  int in_flight_ = 0;                                   // guarded by mu_
  std::atomic<bool> stopping_{false};
  std::thread gate_;
};

}  // namespace shell
