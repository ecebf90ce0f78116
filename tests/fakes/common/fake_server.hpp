#pragma once
// Frame of every loopback fake of an outside service: cpp-httplib on 127.0.0.1, port 0 by default,
// a record of every request, and scripted replies that override the fake's own answers (to play
// 401, 429, 500, a slow answer or a malformed body). Usable in-process (tests) or as the body of a
// fake executable (tests/fakes/<name>/main.cpp), which prints "Listening on http://127.0.0.1:PORT".
//
// Control endpoints (for fakes run as separate processes):
//   POST /__control/script   {"method":"GET","path":"/api/x","status":429,"body":"...",
//                             "content_type":"application/json","delay_ms":0,"times":1}
//        "body_base64":"..." gives the body as raw bytes (e.g. not valid UTF-8) in place of "body";
//        "drop":true closes the connection without answering (the client sees no reply at all);
//        "drip_ms":N sends the body one byte at a time, N ms apart (a server that answers but never finishes).
//   GET  /__control/requests -> [{"method","path","target","raw_query","query":{...},"headers":{...},"body",
//                                 "body_base64"}] ("body" with invalid UTF-8 replaced; "body_base64" the exact bytes)
//   POST /__control/reset
// A dropped connection is only seen as such by a client on a fresh connection (libcurl sends a
// request again when a reused one closes without an answer): fakes that play drops serve one request
// per connection (`http().set_keep_alive_max_count(1)`).
#include <httplib.h>

#include "core/json.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded
  std::string target;  // the request target as sent (path and query, still encoded)
  std::string raw_query;  // as sent, still percent-encoded, without the "?"; empty when none
  std::map<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> query_as_sent;  // decoded, in the request's order
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct ScriptedReply {
  std::string method;  // empty = any
  std::string path;    // exact path; empty = any
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;
  int times = 1;  // how many requests it answers; -1 = all
  std::vector<std::pair<std::string, std::string>> headers;
  bool drop = false;  // close the connection without answering
  int drip_ms = 0;    // send the body one byte at a time, this many ms apart
  bool echo = false;  // the request's own body follows `body` (an endpoint that reflects its request)
  // In-process only: the body made from the request, in place of `body` (a reflection in some form).
  std::function<std::string(const httplib::Request&)> reflect;
};

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Routes of the fake itself (before start()). The frame owns the pre- and post-routing handlers:
  // use on_reply() to change every reply.
  httplib::Server& http() { return server_; }

  // Runs on every reply (scripted ones included) just before it is written.
  void on_reply(std::function<void(const httplib::Request&, httplib::Response&)> hook) { on_reply_ = std::move(hook); }

  // Binds 127.0.0.1 (port 0 = any) and serves on a background thread.
  int start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void script(ScriptedReply reply);
  std::vector<RecordedRequest> requests() const;
  void reset();

  // Runs as a process: start, print the listening line, serve until SIGTERM/SIGINT. Returns exit code.
  int run_forever(int port = 0);

 private:
  std::optional<ScriptedReply> take_script(const httplib::Request& req);
  void record(const httplib::Request& req, const std::string& path);
  static void play(const ScriptedReply& s, const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::deque<ScriptedReply> scripts_;
  std::function<void(const httplib::Request&, httplib::Response&)> on_reply_;
};

// Reads --port N from a fake executable's arguments (default 0).
int port_from_args(int argc, char** argv);

}  // namespace fakes
