/*
 * Keeps one process-wide table of the page's native objects by number, guarded by a single mutex.
 * add_resource gives out ids from a counter. find_resource returns a shared pointer, so a resource
 * in use survives a concurrent close. close_resource and release_all_resources take entries out
 * under the lock and let their last reference go after it.
 */
#include "shell/plugins/resources.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "shell/plugins/plugin_command.hpp"

namespace shell::plugins {

namespace {
struct Table {
  std::mutex mu;
  std::map<uint32_t, std::shared_ptr<Resource>> items;
  // Ids start at 1 and rise by one per add. Closing never lowers the counter, and neither does
  // release_all_resources.
  uint32_t next = 1;
};
Table& table() {
  static Table t;
  return t;
}
}  // namespace

core::Result<uint32_t> add_resource(std::shared_ptr<Resource> resource) {
  auto& t = table();
  std::lock_guard lock(t.mu);
  // Only open entries count: with 256 open, the next add fails until one is closed.
  if (t.items.size() >= kMaxOpenResources)
    return core::err(fmt::format("too many open resources: the page holds {}, close some before opening more",
                                 kMaxOpenResources));
  uint32_t rid = t.next++;
  t.items.emplace(rid, std::move(resource));
  return rid;
}

core::Result<std::shared_ptr<Resource>> find_resource(uint32_t rid) {
  auto& t = table();
  std::lock_guard lock(t.mu);
  auto it = t.items.find(rid);
  if (it == t.items.end()) return core::err(fmt::format("resource id {} is invalid", rid));
  // A copy of the pointer, so the caller keeps the object alive even if it is closed meanwhile.
  return it->second;
}

core::Status close_resource(uint32_t rid) {
  std::shared_ptr<Resource> dropped;  // destroyed outside the lock (closing a file may block)
  {
    auto& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.items.find(rid);
    if (it == t.items.end()) return core::err(fmt::format("resource id {} is invalid", rid));
    // `dropped` now holds the reference and destroys it when the function returns, after the lock
    // is gone.
    dropped = std::move(it->second);
    t.items.erase(it);
  }
  return {};
}

void release_all_resources() {
  std::map<uint32_t, std::shared_ptr<Resource>> dropped;  // destroyed outside the lock
  auto& t = table();
  {
    std::lock_guard lock(t.mu);
    // The swap empties the table under the lock. The old entries are destroyed when `dropped` goes
    // out of scope.
    dropped.swap(t.items);
  }
}

void register_resources_plugin() {
  register_blocking("plugin:resources|close", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(rid, args.get<uint32_t>("rid"));
    QV_TRY_VOID(close_resource(rid));
    return json(nullptr);
  });
}

}  // namespace shell::plugins
