#pragma once
namespace shell {

// Registers the shell plugins app, dialog, event, fs, opener, process, updater, resources and secret with the
// plugin table (idempotent). Start-up calls it once before any page can call in.
void register_shell_plugins();

}  // namespace shell
