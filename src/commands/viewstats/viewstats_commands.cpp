#include "commands/registry.hpp"
#include "commands/viewstats/viewstats.hpp"

namespace commands {

void register_viewstats_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"get_viewstats_all_time", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_name, args.get<std::string>("channelName"));
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(entries, get_viewstats_all_time(channel_name, auth_token));
                    json out = json::array();
                    for (const auto& e : entries) out.push_back(e.to_json());
                    return out;
                  }});
}

}  // namespace commands
