/*
 * Registers the asynchronous get_viewstats_all_time command. It takes the string arguments
 * channelName and authToken and returns the entries as a JSON array, or the error of the first
 * step that fails.
 */
#include "commands/registry.hpp"
#include "commands/viewstats/viewstats.hpp"
#include "core/json_answer.hpp"

namespace commands {

void register_viewstats_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"get_viewstats_all_time", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_name, args.get<std::string>("channelName"));
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(entries, get_viewstats_all_time(channel_name, auth_token));
                    return core::to_json_array(entries);
                  }});
}

}  // namespace commands
