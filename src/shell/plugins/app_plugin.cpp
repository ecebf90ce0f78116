#include "shell/plugins/app_plugin.hpp"

#include <atomic>

#include "core/paths.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace shell::plugins {

void register_app_plugin() {
  auto constant = [](json value) {
    return [value](const commands::CommandArgs&) -> core::Result<json> { return value; };
  };
  register_immediate("plugin:app|version", constant(kAppVersion));
  register_immediate("plugin:app|name", constant(kProductName));
  register_immediate("plugin:app|identifier", constant(core::kAppIdentifier));
  register_immediate("plugin:app|shell_version", constant(kShellVersion));
  // Installed by `make install` or run from the build folder: no package format to report.
  register_immediate("plugin:app|bundle_type", constant(nullptr));
  // Application lifecycle listeners: this shell sends no lifecycle events, so a listener only gets an id.
  static std::atomic<uint32_t> next_listener{1};
  register_immediate("plugin:app|register_listener", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(event, args.get<std::string>("event"));
    (void)event;
    return json(next_listener++);
  });
  register_immediate("plugin:app|remove_listener", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(event, args.get<std::string>("event"));
    (void)event;
    return json(nullptr);
  });
}

}  // namespace shell::plugins
