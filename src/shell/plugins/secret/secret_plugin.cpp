#include "shell/plugins/secret/secret_plugin.hpp"

#include "core/secret_key_store.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace shell::plugins {

// The page's door to the at-rest protection in core (the native commands use it directly).
void register_secret_plugin() {
  register_blocking("plugin:secret|protect", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(value, args.get<std::string>("value"));
    QV_TRY(sealed, core::secret::protect_secret(value));
    return json(std::move(sealed));
  });
  register_blocking("plugin:secret|unprotect", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(value, args.get<std::string>("value"));
    QV_TRY(plain, core::secret::reveal_secret(value));
    return json(std::move(plain));
  });
}

}  // namespace shell::plugins
