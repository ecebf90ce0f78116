/*
 * Carries every page call to its command: the access check comes first, then names beginning with
 * "plugin:" go to a table of handlers registered at run time and every other name goes to the
 * command registry. The table and its mutex are function-local statics, built on first use. The
 * lock is held only to store or copy a handler, and a handler runs after the lock is released.
 * read_call_json and bytes_call_args turn a transport's text or bytes into the argument object
 * before invoke sees it.
 */
#include "shell/invoke.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "commands/registry.hpp"
#include "core/strict_json.hpp"
#include "core/url.hpp"
#include "shell/access/permissions.hpp"

namespace shell {

namespace {
std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, PluginHandler>& plugin_table() {
  static std::unordered_map<std::string, PluginHandler> t;
  return t;
}
}  // namespace

void register_plugin_command(const std::string& full_name, PluginHandler handler) {
  std::lock_guard lock(table_mutex());
  // Registering a name again replaces the earlier handler.
  plugin_table()[full_name] = std::move(handler);
}

core::Result<core::json> read_call_json(std::string_view text, size_t levels_above_arguments) {
  if (text.find('\0') != std::string_view::npos) return core::err(kNulByteText);
  // The depth is measured on the raw text before parsing, so deep nesting is refused without the
  // parser recursing into it. A message that wraps its arguments one level down passes 1, which
  // allows 257 levels.
  if (core::json_nesting_depth(text) > kMaxArgumentDepth + levels_above_arguments) return core::err(kTooDeepText);
  auto parsed = core::parse_json_strict(text);
  if (parsed.ok()) return parsed;
  // Valid JSON that the strict reading refused names a key twice.
  if (core::json::accept(text.begin(), text.end())) return std::move(parsed).context("invalid args");
  // Text that is not JSON at all is not an error here: the discarded value lets each transport
  // word its own answer.
  return core::json(core::json::value_t::discarded);
}

core::Result<core::json> bytes_call_args(std::string_view arguments_header, std::string_view name, std::vector<uint8_t> bytes) {
  if (name.empty()) return core::err("a bytes call must name the argument its bytes are");
  if (bytes.size() > kMaxCallBytes) return core::err(kCallBytesTooLargeText);
  // Without the header the other arguments are an empty object.
  const std::string text = arguments_header.empty() ? std::string("{}") : core::percent_decode(arguments_header);
  auto read = read_call_json(text);
  if (!read.ok()) return read;
  core::json args = std::move(read).value();
  if (args.is_discarded() || !args.is_object()) return core::err("the arguments of a bytes call must be a JSON object");
  const std::string key(name);
  // A clash is refused because the bytes would otherwise overwrite the argument, or be overwritten
  // by it.
  if (args.contains(key)) return core::err(fmt::format("invalid args: `{}` is given both as bytes and among the arguments", key));
  args[key] = core::json::binary(std::move(bytes));
  return args;
}

void invoke(const std::string& command, core::json args, const Caller& caller, Reply reply) {
  if (auto access = check_command_access(command, caller); !access.ok()) {
    reply(core::err(access.error()));
    return;
  }
  // Null, an array or a scalar becomes an empty object, so every command can look up keys.
  if (!args.is_object()) args = core::json::object();
  if (command.rfind("plugin:", 0) == 0) {
    PluginHandler handler;
    {
      std::lock_guard lock(table_mutex());
      auto it = plugin_table().find(command);
      // The handler is copied and then called after the lock is released, so a handler that
      // registers commands does not block on the non-recursive mutex, and neither does a
      // long-running one.
      if (it != plugin_table().end()) handler = it->second;
    }
    if (!handler) {
      reply(core::err(fmt::format("Command {} not found", command)));
      return;
    }
    handler(std::move(args), caller, std::move(reply));
    return;
  }
  commands::CommandCall call{command, std::move(args)};
  // `reply` is not moved into the dispatch, so it is still usable for the not-found answer when no
  // command has the name.
  if (!commands::dispatch_command(std::move(call), reply)) {
    reply(core::err(fmt::format("Command {} not found", command)));
  }
}

}  // namespace shell
