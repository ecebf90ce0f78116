/*
 * Wraps a plugin body as a registered command. Each call's JSON arguments become a CommandArgs,
 * and the body's result, or an escaping exception turned into an error, goes to `reply`.
 * register_immediate runs the body inside the handler itself. register_blocking hands it to
 * core::spawn_task, so the reply comes later from a pool thread.
 */
#include "shell/plugins/plugin_command.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "core/task_pool.hpp"
#include "shell/invoke.hpp"

namespace shell::plugins {

namespace {
// An exception escaping a body is answered as an error instead of ending the process.
core::Result<json> run(const PluginBody& body, const commands::CommandCall& call) {
  try {
    return body(commands::CommandArgs(call));
  } catch (const std::exception& e) {
    return core::err(fmt::format("Application panic: {}", e.what()));
  } catch (...) {
    return core::err("Application panic: unknown exception");
  }
}
}  // namespace

void register_immediate(const std::string& full_name, PluginBody body) {
  register_plugin_command(full_name, [full_name, body = std::move(body)](json args, const Caller&, Reply reply) {
    reply(run(body, commands::CommandCall{full_name, std::move(args)}));
  });
}

void register_blocking(const std::string& full_name, PluginBody body) {
  // One shared copy of the body serves every spawned task instead of copying the std::function per
  // call.
  auto shared = std::make_shared<PluginBody>(std::move(body));
  register_plugin_command(full_name, [full_name, shared](json args, const Caller&, Reply reply) {
    // The arguments and `reply` move into the task, so they outlive the handler's return.
    core::spawn_task([full_name, shared, call = commands::CommandCall{full_name, std::move(args)},
                      reply = std::move(reply)] {
      reply(run(*shared, call));
    });
  });
}

}  // namespace shell::plugins
