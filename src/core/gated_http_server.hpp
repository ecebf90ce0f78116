#pragma once
// A loopback HTTP server: cpp-httplib's request handling, with connections scheduled by us (serve
// mode's transport and the sign-in flow's one-time listener). A connection waits in one gate thread
// until a whole request head has arrived (within a short deadline), so a slow or idle client never
// holds a worker; a head that passes the server's check (it carries the start's token, or the
// awaited answer) then goes to one pool, any other head to a second pool. After each answer the
// connection goes back to the gate for its next request. An answer whose reader takes too little of
// it ends early (see kWriteGrace), so a slow reader holds its worker for a bounded time only.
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

namespace core {

class GatedHttpServer : public httplib::Server {
 public:
  // Whether a complete request head (request line and header lines) goes to the first pool.
  using HeadCheck = std::function<bool(std::string_view head)>;

  // The pools outlive the server (their workers are detached). A pool for the checked heads that
  // grows with the requests in flight keeps a long request from holding back a quick one.
  GatedHttpServer(HeadCheck checked, TaskPool& checked_pool, TaskPool& other_pool);
  ~GatedHttpServer() override;

  // For a handler: the connection of the request being handled closes after its answer (a request
  // refused before its body was read, whose body must not be taken for the next request).
  static void close_after_answer();

  // After stop(): closes the connections waiting in the gate and waits for every request in flight to
  // end, for as long as that takes: the server may only go once none is left.
  void drain();
  // The same, waiting at most `patience`. False when some are still running: the server must then
  // outlive them.
  bool drain(std::chrono::milliseconds patience);

  // A head's time to arrive once its first byte has, and an idle connection's time to start one.
  static constexpr std::chrono::seconds kHeadDeadline{2};
  static constexpr std::chrono::seconds kIdleDeadline{5};
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr size_t kMaxWaitingConnections = 512;
  // An answer may wait for its reader to make room for kWriteGrace in all, plus a second for every
  // kMinWriteRate bytes the reader has taken of it; past that it ends. A reader on loopback takes an
  // answer at once; one that drips it through a tiny window is cut off within seconds.
  static constexpr std::chrono::seconds kWriteGrace{2};
  static constexpr size_t kMinWriteRate = 64 * 1024;

  struct Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  void enter_gate(std::unique_ptr<Connection> c);
  void run_gate();
  void dispatch(std::unique_ptr<Connection> c);
  void serve(std::unique_ptr<Connection> c);
  void close_waiting(int fd);  // with mu_ held
  void close_gate();

  HeadCheck checked_;
  TaskPool& checked_pool_;
  TaskPool& other_pool_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::condition_variable idle_cv_;
  std::map<int, std::unique_ptr<Connection>> waiting_;  // by socket, guarded by mu_
  int in_flight_ = 0;                                   // guarded by mu_
  std::atomic<bool> stopping_{false};
  std::thread gate_;
};

}  // namespace core
