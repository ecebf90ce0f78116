#include "shell/plugins/secret/secret_plugin.hpp"

#include "core/log.hpp"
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
  // A stored secret that cannot be opened (damaged, or sealed with a key this computer no longer has:
  // a reset keyring, a database copied from elsewhere) is null, never a failure of the whole read.
  register_blocking("plugin:secret|unprotect_each", [](const commands::CommandArgs& args) -> core::Result<json> {
    QV_TRY(values, args.get<std::vector<std::string>>("values"));
    json out = json::array();
    for (const auto& value : values) {
      auto plain = core::secret::reveal_secret(value);
      if (plain.ok()) {
        out.push_back(std::move(plain).value());
      } else {
        core::diag("[secret] A stored secret cannot be read and counts as absent: {}", plain.error());
        out.push_back(nullptr);
      }
    }
    return out;
  });
}

}  // namespace shell::plugins
