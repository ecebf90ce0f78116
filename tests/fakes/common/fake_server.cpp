#include "common/fake_server.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fakes {

using nlohmann::json;

FakeServer::FakeServer() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/__control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    record(req);
    if (auto s = take_script(req)) {
      if (s->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->delay_ms));
      res.status = s->status;
      for (auto& [k, v] : s->headers) res.set_header(k, v);
      res.set_content(s->body, s->content_type);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Post("/__control/script", [this](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    ScriptedReply s;
    s.method = j.value("method", "");
    s.path = j.value("path", "");
    s.status = j.value("status", 200);
    s.body = j.contains("body") ? (j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump()) : "";
    s.content_type = j.value("content_type", "application/json");
    s.delay_ms = j.value("delay_ms", 0);
    s.times = j.value("times", 1);
    script(std::move(s));
    res.set_content("{}", "application/json");
  });
  server_.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    json out = json::array();
    for (const auto& r : requests())
      out.push_back({{"method", r.method},
                     {"path", r.path},
                     {"target", r.target},
                     {"raw_query", r.raw_query},
                     {"query", r.query},
                     {"headers", r.headers},
                     {"body", r.body}});
    res.set_content(out.dump(), "application/json");
  });
  server_.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    reset();
    res.set_content("{}", "application/json");
  });
}

FakeServer::~FakeServer() { stop(); }

int FakeServer::start(int port) {
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) return port_;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void FakeServer::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeServer::script(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeServer::reset() {
  std::lock_guard lock(mu_);
  requests_.clear();
  scripts_.clear();
}

void FakeServer::record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  if (auto q = req.target.find('?'); q != std::string::npos) r.raw_query = req.target.substr(q + 1);
  for (auto& [k, v] : req.params) r.query[k] = v;
  for (auto& [k, v] : req.headers) {
    std::string name = k;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[name] = v;
  }
  r.body = req.body;
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(r));
}

std::optional<ScriptedReply> FakeServer::take_script(const httplib::Request& req) {
  std::lock_guard lock(mu_);
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (!it->method.empty() && it->method != req.method) continue;
    if (!it->path.empty() && it->path != req.path) continue;
    ScriptedReply s = *it;
    if (it->times > 0 && --it->times == 0) scripts_.erase(it);
    return s;
  }
  return std::nullopt;
}

int FakeServer::run_forever(int port) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  if (start(port) <= 0) {
    std::fprintf(stderr, "fake: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("Listening on %s\n", origin().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  stop();
  return 0;
}

int port_from_args(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--port") return std::atoi(argv[i + 1]);
  return 0;
}

}  // namespace fakes
