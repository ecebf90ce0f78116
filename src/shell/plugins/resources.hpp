#pragma once
// Native objects that a page holds by number (open files, pending updates) until it closes them
// with "plugin:resources|close".
#include <cstdint>
#include <memory>

#include "core/result.hpp"

namespace shell::plugins {

struct Resource {
  virtual ~Resource() = default;
};

// A page holds at most this many at once; each can hold a file open, and a page that opens without
// closing would otherwise use up the process's descriptors (the database's and the exports' with them).
inline constexpr size_t kMaxOpenResources = 256;

// The new resource's id; refused past kMaxOpenResources.
core::Result<uint32_t> add_resource(std::shared_ptr<Resource> resource);
// The resource of that id if it exists and is of kind T.
core::Result<std::shared_ptr<Resource>> find_resource(uint32_t rid);
template <class T>
core::Result<std::shared_ptr<T>> get_resource(uint32_t rid) {
  auto r = find_resource(rid);
  if (!r.ok()) return std::move(r).take_error();
  auto typed = std::dynamic_pointer_cast<T>(r.value());
  if (!typed) return core::err("the resource id " + std::to_string(rid) + " names another kind of resource");
  return typed;
}
core::Status close_resource(uint32_t rid);
// Drops every resource: the page that held them has gone (reloaded or navigated away).
void release_all_resources();

void register_resources_plugin();

}  // namespace shell::plugins
