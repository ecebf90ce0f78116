#pragma once
// The one-shot loopback redirect target of the connect flow: an HTTP listener on 127.0.0.1 with an
// ephemeral port that shows Google's authorization code for the user to paste into the connect
// dialog. Its state answers one callback: the first request carrying it gets the page, every later
// one a 400 without the code. At most one is open; it closes when a new flow starts, on cancel, after
// a successful exchange, or 10 minutes after it opened.
#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace commands::youtube_oauth {

inline constexpr std::chrono::minutes kListenerLifetime{10};

struct PendingRedirect {
  uint64_t id = 0;            // which listener (a newer start gets a new id)
  int port = 0;
  std::string redirect_uri;   // "http://127.0.0.1:{port}"
  std::string code_verifier;  // PKCE verifier of this flow
};

// Opens a new listener (closing any earlier one) that accepts only `state`; answers its redirect.
core::Result<PendingRedirect> open_loopback_listener(const std::string& state, const std::string& code_verifier);
// The open listener, or nothing (none was opened, it was closed, or its lifetime is over).
std::optional<PendingRedirect> pending_loopback_redirect();
// Signals the listener to close and returns at once; with an id, only when that one is still open.
void close_loopback_listener(std::optional<uint64_t> id = std::nullopt);

// For the program's stop: closes the open listener and refuses new ones from now on.
void stop_loopback_listeners();
// Waits at most `patience` until every listener has stopped and its requests have ended, those closed
// earlier and still finishing included. False when some still run. The program ends normally only
// after that: a listener's threads work inside the HTTP library, whose static objects exit() destroys.
bool loopback_listeners_ended(std::chrono::milliseconds patience);

// The clock that judges the lifetime (tests move it forward); nullptr = the system clock.
void set_loopback_listener_clock(const core::Clock* clock);

}  // namespace commands::youtube_oauth
