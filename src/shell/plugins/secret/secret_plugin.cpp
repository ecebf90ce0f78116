#include "shell/plugins/secret/secret_plugin.hpp"

#include "shell/plugins/plugin_command.hpp"
#include "shell/plugins/secret/secret_box.hpp"
#include "shell/plugins/secret/secret_key_store.hpp"

namespace shell::plugins {

void register_secret_plugin() {
  register_blocking("plugin:secret|protect", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(value, args.get<std::string>("value"));
    auto keys = secret::process_secret_keys();
    if (!keys.ok()) return core::err("Failed to protect a secret: " + keys.error());
    return json(secret::protect_value(value, keys.value()->keys.front()));
  });
  register_blocking("plugin:secret|unprotect", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(value, args.get<std::string>("value"));
    if (value.rfind(secret::kProtectedPrefix, 0) != 0) return json(std::move(value));
    auto keys = secret::process_secret_keys();
    if (!keys.ok()) return core::err("Failed to read a protected secret: " + keys.error());
    QV_TRY(plain, secret::unprotect_value(value, *keys.value()));
    return json(std::move(plain));
  });
}

}  // namespace shell::plugins
