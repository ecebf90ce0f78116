#pragma once
// A command through the registry, as the shell calls it: dispatched by name, answered on its task.
#include <future>
#include <string>

#include "commands/registry.hpp"

namespace testsupport {

inline core::Result<core::json> call_command(const std::string& name, core::json args) {
  std::promise<core::Result<core::json>> answer;
  bool handled = commands::dispatch_command({name, std::move(args)},
                                            [&](core::Result<core::json> r) { answer.set_value(std::move(r)); });
  if (!handled) return core::err("not handled: " + name);
  return answer.get_future().get();
}

inline std::string error_of(const core::Result<core::json>& r) { return r.ok() ? "<ok>" : r.error(); }

}  // namespace testsupport
