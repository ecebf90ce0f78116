#pragma once
// The command registry: one row per command (name, mode, body). Bodies read their arguments through
// CommandArgs, which produces the interface's argument-error texts, and answer a JSON value or an error.
#include <functional>
#include <string>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands {

using core::json;

struct CommandCall {
  std::string name;
  json args;  // always an object
};

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  // Reads one argument by its exact key. Optional kinds take a missing key or null as absent.
  template <class T>
  core::Result<T> get(const char* key) const {
    auto it = call_.args.find(key);
    if (it == call_.args.end()) {
      if constexpr (is_optional<T>::value) {
        return T{};
      } else {
        return invalid(key, missing_key_reason(key));
      }
    }
    auto r = core::decode_json<T>(*it);
    if (!r.ok()) return invalid(key, r.error());
    return std::move(r).value();
  }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  core::Error invalid(const char* key, const std::string& reason) const;
  std::string missing_key_reason(const char* key) const;

  const CommandCall& call_;
};

enum class CommandMode { Immediate, Async };

using CommandBody = std::function<core::Result<json>(const CommandCall&)>;

struct CommandRow {
  std::string name;
  CommandMode mode;
  CommandBody body;
};

using Reply = std::function<void(core::Result<json>)>;

// The whole table, built once from every feature area's rows.
const std::vector<CommandRow>& command_table();

// Runs a row's body; an exception escaping it is logged as "Application panic: {}" to the start-up log
// and answered with that text.
core::Result<json> run_command_body(const CommandRow& row, const CommandCall& call);

// Matches the name exactly. Unknown: returns false without answering. Immediate: answers before
// returning. Asynchronous: spawns the task and returns at once; the task answers through `reply`.
bool dispatch_command(CommandCall call, Reply reply);

// Feature areas add their rows here (one function per area).
void register_quota_commands(std::vector<CommandRow>& rows);
void register_youtube_commands(std::vector<CommandRow>& rows);
void register_viewstats_commands(std::vector<CommandRow>& rows);
void register_scraper_commands(std::vector<CommandRow>& rows);
void register_ytdlp_commands(std::vector<CommandRow>& rows);
void register_chat_commands(std::vector<CommandRow>& rows);
void register_anthropic_commands(std::vector<CommandRow>& rows);
void register_elevenlabs_commands(std::vector<CommandRow>& rows);
void register_ai33_commands(std::vector<CommandRow>& rows);
void register_exports_commands(std::vector<CommandRow>& rows);
void register_mp3_commands(std::vector<CommandRow>& rows);
void register_youtube_analytics_commands(std::vector<CommandRow>& rows);
void register_youtube_oauth_commands(std::vector<CommandRow>& rows);
void register_youtube_reporting_commands(std::vector<CommandRow>& rows);

}  // namespace commands
