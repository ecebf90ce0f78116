#pragma once
// The dialog plugin: "plugin:dialog|open", "save", "ask", "confirm", "message", shown as GTK dialogs
// on the window "main".
//
// Serve mode has no window. There the environment variable QUORVANTIS_DIALOG_ANSWER (a test override)
// holds the JSON value every dialog returns, e.g. "\"/tmp/x.mp3\"", "[\"/a\",\"/b\"]", "true" or
// "null"; without it a dialog call fails with an error text that says so.
namespace shell::plugins {

void register_dialog_plugin();

}  // namespace shell::plugins
