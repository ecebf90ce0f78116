/*
 * Adds two immediate commands: get_quota_usage answers core::quota_usage() converted to JSON, and
 * reset_quota_counter clears the counter and answers null.
 */
#include "commands/registry.hpp"
#include "core/quota.hpp"

namespace commands {

void register_quota_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"get_quota_usage", CommandMode::Immediate,
                  [](const CommandCall&) -> core::Result<json> { return json(core::quota_usage()); }});
  rows.push_back({"reset_quota_counter", CommandMode::Immediate, [](const CommandCall&) -> core::Result<json> {
                    core::reset_quota_counter();
                    return json(nullptr);
                  }});
}

}  // namespace commands
