/*
 * Keeps a mutex-guarded map of numbered sinks. emit_event copies the map under the lock and calls
 * each sink outside it, so a sink may add or remove sinks without deadlocking.
 */
#include "shell/events/event_hub.hpp"

#include <map>
#include <mutex>

namespace shell {

namespace {
std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::map<int, EventSink>& sinks() {
  static std::map<int, EventSink> s;
  return s;
}
int next_id = 1;
}  // namespace

int add_event_sink(EventSink sink) {
  std::lock_guard lock(mu());
  // Ids start at 1 and are not reused within a run.
  int id = next_id++;
  sinks().emplace(id, std::move(sink));
  return id;
}

void remove_event_sink(int id) {
  std::lock_guard lock(mu());
  sinks().erase(id);
}

bool has_event_sinks() {
  std::lock_guard lock(mu());
  return !sinks().empty();
}

bool emit_event(const std::string& event, const core::json& payload) {
  std::map<int, EventSink> copy;
  {
    std::lock_guard lock(mu());
    copy = sinks();
  }
  for (auto& [id, sink] : copy) sink(event, payload);
  return !copy.empty();
}

}  // namespace shell
