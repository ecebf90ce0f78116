/*
 * Registers every shell plugin's commands exactly once. std::call_once makes a second or
 * concurrent call return only after the first registration has finished, and never register twice.
 */
#include "shell/plugins/plugins.hpp"

#include <mutex>

#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/event_plugin.hpp"
#include "shell/plugins/fs_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/process_plugin.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/secret/secret_plugin.hpp"
#include "shell/plugins/updater/updater_plugin.hpp"

namespace shell {

void register_shell_plugins() {
  static std::once_flag once;
  // If a registration throws, call_once counts nothing as done, and the next call runs the whole
  // list again.
  std::call_once(once, [] {
    plugins::register_app_plugin();
    plugins::register_dialog_plugin();
    plugins::register_event_plugin();
    plugins::register_fs_plugin();
    plugins::register_resources_plugin();
    plugins::register_opener_plugin();
    plugins::register_process_plugin();
    plugins::register_updater_plugin();
    plugins::register_secret_plugin();
  });
}

}  // namespace shell
