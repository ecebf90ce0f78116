/*
 * Builds the command table once and routes each call to its row by exact name. table() fills the
 * rows from every feature area's register function on first use, then indexes them by name.
 * dispatch_command looks a call up there, runs Immediate rows on the caller's thread and Async
 * rows through core::spawn_task. run_command_body turns any escaping exception into a logged
 * error.
 */
#include "commands/registry.hpp"

#include <fmt/format.h>

#include <exception>
#include <unordered_map>

#include "core/startup_log.hpp"
#include "core/task_pool.hpp"

namespace commands {

core::Error CommandArgs::invalid(const char* key, const std::string& reason) const {
  return core::Error{fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason)};
}

std::string CommandArgs::missing_key_reason(const char* key) const {
  return fmt::format("command {} missing required key {}", call_.name, key);
}

namespace {
struct Table {
  std::vector<CommandRow> rows;
  std::unordered_map<std::string, const CommandRow*> by_name;
};

const Table& table() {
  // A function-local static is built on the first call only, and the language makes that first
  // build thread-safe.
  static const Table t = [] {
    Table t;
    register_quota_commands(t.rows);
    register_youtube_commands(t.rows);
    register_viewstats_commands(t.rows);
    register_scraper_commands(t.rows);
    register_ytdlp_commands(t.rows);
    register_chat_commands(t.rows);
    register_anthropic_commands(t.rows);
    register_elevenlabs_commands(t.rows);
    register_ai33_commands(t.rows);
    register_exports_commands(t.rows);
    register_mp3_commands(t.rows);
    register_youtube_analytics_commands(t.rows);
    register_youtube_oauth_commands(t.rows);
    register_youtube_reporting_commands(t.rows);
    // The index holds pointers into rows, so it is filled only after the last push_back, because
    // growing the vector would move the rows; with a duplicate name, emplace keeps the first row.
    for (const auto& r : t.rows) t.by_name.emplace(r.name, &r);
    return t;
  }();
  return t;
}

core::Error panic(const std::string& description) {
  std::string text = fmt::format("Application panic: {}", description);
  core::append_startup_log(text);
  return core::Error{text};
}
}  // namespace

// An exception escaping a body ends only its call: it is logged and answered as an error, and the
// application goes on.
core::Result<json> run_command_body(const CommandRow& row, const CommandCall& call) {
  try {
    return row.body(call);
  } catch (const std::exception& e) {
    return panic(fmt::format("command `{}` failed with an uncaught exception: {}", call.name, e.what()));
  } catch (...) {
    return panic(fmt::format("command `{}` failed with an uncaught exception of an unknown type", call.name));
  }
}

const std::vector<CommandRow>& command_table() { return table().rows; }

bool dispatch_command(CommandCall call, Reply reply) {
  const auto& t = table();
  auto it = t.by_name.find(call.name);
  if (it == t.by_name.end()) return false;
  const CommandRow* row = it->second;
  // A missing or non-object args value becomes an empty object, so bodies can always look keys up.
  if (!call.args.is_object()) call.args = json::object();
  if (row->mode == CommandMode::Immediate) {
    reply(run_command_body(*row, call));
    return true;
  }
  // The row pointer stays valid after this returns because the table is never changed after it is
  // built.
  core::spawn_task([row, call = std::move(call), reply = std::move(reply)]() { reply(run_command_body(*row, call)); });
  return true;
}

}  // namespace commands
