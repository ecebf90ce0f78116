#include "commands/youtube_oauth/loopback_listener.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/gated_http_server.hpp"
#include "core/html_text.hpp"
#include "core/log.hpp"

namespace commands::youtube_oauth {

namespace {
std::atomic<const core::Clock*> listener_clock{nullptr};

std::chrono::steady_clock::time_point now() {
  const core::Clock* c = listener_clock.load();
  return c ? c->monotonic_now() : core::system_clock().monotonic_now();
}

void reply_page(httplib::Response& res, int status, const std::string& body_html) {
  res.status = status;
  // The page carries a live authorization code: no scripts, no caching, no referrer.
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvantis</title></head>"
      "<body style=\"font-family:sans-serif;margin:3em\">" +
          body_html + "</body></html>",
      "text/html; charset=utf-8");
}

// The pools that answer a listener's requests: those whose request line carries the awaited state (the
// consent callback), and the others, so that no number of other connections holds back the callback.
// Never destroyed: their workers are detached; idle ones retire.
core::TaskPool& callback_pool() {
  static auto* p = new core::TaskPool(0, 4);
  return *p;
}
core::TaskPool& other_pool() {
  static auto* p = new core::TaskPool(0, 4);
  return *p;
}

class Listener;

struct Slot {
  std::mutex mu;
  std::condition_variable ended;
  std::shared_ptr<Listener> listener;
  std::string verifier;
  uint64_t next_id = 1;
  int running = 0;       // listeners whose threads have not ended, closed ones still finishing among them
  bool stopped = false;  // the program is stopping: no listener opens any more
};

Slot& slot() {
  static Slot* s = new Slot;  // outlives static destruction: listener threads may still look at it
  return *s;
}

// One listener: its server thread and a watchdog that stops it when signalled or when its
// lifetime is over. The watchdog owns the last reference, so closing never waits on the caller.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(uint64_t id, std::string state)
      : id_(id),
        state_(std::move(state)),
        opened_(now()),
        server_([this](std::string_view head) { return carries_state(head); }, callback_pool(), other_pool()) {}

  core::Result<int> start() {
    server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status == 404 || res.status == 405) reply_page(res, res.status, "<p>Not found.</p>");
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return core::err("Failed to start the loopback listener: no port on 127.0.0.1");
    serve_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost; the loop is up within moments of the bind.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread([self = shared_from_this()]() mutable { watch_then_end(std::move(self)); }).detach();
    return port_;
  }

  void signal_close() {
    std::lock_guard lock(mu_);
    closing_ = true;
    cv_.notify_all();
  }

  bool expired() const { return now() - opened_ >= kListenerLifetime; }
  uint64_t id() const { return id_; }
  int port() const { return port_; }

 private:
  void watch() {
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, kListenerLifetime, [this] { return closing_; });
    }
    server_.stop();
    if (serve_.joinable()) serve_.join();
    server_.drain();  // the requests in flight use this listener
  }

  // The listener goes on its watchdog's thread, and only then does it count as ended: until then a
  // thread of it may be inside the HTTP library, whose static objects the program's exit destroys.
  static void watch_then_end(std::shared_ptr<Listener> self) {
    self->watch();
    auto& s = slot();
    {
      std::lock_guard lock(s.mu);
      if (s.listener == self) s.listener.reset();  // its lifetime ran out with nobody asking for it
    }
    self.reset();  // the last reference
    std::lock_guard lock(s.mu);
    if (--s.running == 0) s.ended.notify_all();
  }

  // Only picks the pool; answer() checks the request in full.
  bool carries_state(std::string_view head) const {
    std::string_view request_line = head.substr(0, head.find('\n'));
    return request_line.find("state=" + state_) != std::string_view::npos;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != fmt::format("127.0.0.1:{}", port_)) {
      return reply_page(res, 400, "<p>This address only answers as 127.0.0.1.</p>");
    }
    if (expired()) {
      signal_close();
      return reply_page(res, 410, "<p>This sign-in has expired. Start the connection again in Quorvantis.</p>");
    }
    if (!req.has_param("state") || req.get_param_value("state") != state_) {
      core::diag("[YouTube OAuth QR] Loopback redirect refused: state does not match");
      return reply_page(res, 400, "<p>This answer does not belong to the running sign-in. Start the connection "
                                  "again in Quorvantis.</p>");
    }
    // A state answers one callback: a replayed or forged second request never sees a code.
    if (answered_.exchange(true)) {
      core::diag("[YouTube OAuth QR] Loopback redirect refused: this sign-in was already answered");
      return reply_page(res, 400, "<p>This sign-in was already answered. Start the connection again in Quorvantis "
                                  "for a new code.</p>");
    }
    if (req.has_param("error")) {
      return reply_page(res, 200, "<p>Google did not grant access: " + core::html_escape(req.get_param_value("error")) +
                                      "</p><p>Close this tab and try again in Quorvantis.</p>");
    }
    std::string code = req.get_param_value("code");
    if (code.empty()) return reply_page(res, 400, "<p>Google sent no authorization code.</p>");
    reply_page(res, 200,
               "<p>Paste this code into the connect dialog of Quorvantis.</p>"
               "<p><code style=\"font-size:1.2em;user-select:all;word-break:break-all\">" +
                   core::html_escape(code) + "</code></p>");
  }

  const uint64_t id_;
  const std::string state_;
  const std::chrono::steady_clock::time_point opened_;
  core::GatedHttpServer server_;
  std::thread serve_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  std::atomic<bool> answered_{false};
};

PendingRedirect redirect_of(const Listener& l, const std::string& verifier) {
  return {l.id(), l.port(), fmt::format("http://127.0.0.1:{}", l.port()), verifier};
}
}  // namespace

core::Result<PendingRedirect> open_loopback_listener(const std::string& state, const std::string& code_verifier) {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (s.stopped) return core::err("Failed to start the loopback listener: the program is stopping");
  if (s.listener) s.listener->signal_close();
  s.listener.reset();
  auto l = std::make_shared<Listener>(s.next_id++, state);
  QV_TRY_VOID(l->start());
  ++s.running;  // under the lock: its watchdog cannot count it out before this
  s.listener = l;
  s.verifier = code_verifier;
  return redirect_of(*l, code_verifier);
}

std::optional<PendingRedirect> pending_loopback_redirect() {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.listener) return std::nullopt;
  if (s.listener->expired()) {
    s.listener->signal_close();
    s.listener.reset();
    return std::nullopt;
  }
  return redirect_of(*s.listener, s.verifier);
}

void close_loopback_listener(std::optional<uint64_t> id) {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.listener || (id && s.listener->id() != *id)) return;
  s.listener->signal_close();
  s.listener.reset();
}

void stop_loopback_listeners() {
  {
    auto& s = slot();
    std::lock_guard lock(s.mu);
    s.stopped = true;
  }
  close_loopback_listener();
}

bool loopback_listeners_ended(std::chrono::milliseconds patience) {
  auto& s = slot();
  std::unique_lock lock(s.mu);
  return s.ended.wait_for(lock, patience, [&s] { return s.running == 0; });
}

void set_loopback_listener_clock(const core::Clock* clock) { listener_clock.store(clock); }

}  // namespace commands::youtube_oauth
