#include "shell/plugins/event_plugin.hpp"

#include <fmt/format.h>

#include <cctype>

#include <map>
#include <mutex>
#include <optional>

#include "shell/events/event_hub.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace shell::plugins {

namespace {
std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::multimap<std::string, int64_t>& listeners() {
  static std::multimap<std::string, int64_t> l;
  return l;
}

// Event names travel as SSE field values and JavaScript strings: keep them to a plain alphabet.
core::Result<std::string> event_name(const commands::CommandArgs& args) {
  QV_TRY(name, args.get<std::string>("event"));
  bool ok = !name.empty();
  for (unsigned char c : name) ok = ok && (std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_');
  if (!ok)
    return core::err(fmt::format("invalid event name \"{}\": only letters, digits, `-`, `/`, `:` and `_` are allowed",
                                 name));
  return name;
}

core::Result<json> emit(const commands::CommandArgs& args) {
  QV_TRY(name, event_name(args));
  QV_TRY(payload, args.get<std::optional<json>>("payload"));
  emit_event(name, payload.value_or(nullptr));
  return json(nullptr);
}
}  // namespace

void register_event_plugin() {
  register_immediate("plugin:event|listen", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(name, event_name(args));
    QV_TRY(handler, args.get<int64_t>("handler"));
    std::lock_guard lock(mu());
    listeners().emplace(name, handler);
    return json(handler);
  });
  register_immediate("plugin:event|unlisten", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(name, event_name(args));
    // The page sends the handler id as `handler`; `eventId` is the older spelling of the same id.
    QV_TRY(handler, args.get<std::optional<int64_t>>("handler"));
    if (!handler) {
      QV_TRY(event_id, args.get<int64_t>("eventId"));
      handler = event_id;
    }
    std::lock_guard lock(mu());
    auto [b, e] = listeners().equal_range(name);
    for (auto it = b; it != e; ++it)
      if (it->second == *handler) {
        listeners().erase(it);
        break;
      }
    return json(nullptr);
  });
  register_immediate("plugin:event|emit", emit);
  // One window: emitting to a target reaches the same pages as a plain emit.
  register_immediate("plugin:event|emit_to", emit);
}

}  // namespace shell::plugins
