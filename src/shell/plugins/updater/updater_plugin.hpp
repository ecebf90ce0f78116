#pragma once
namespace shell::plugins {

// "plugin:updater|check" -> null or {version, currentVersion, date, body, rid}; "download", "install" and
// "download_and_install" take that rid (or, when none is given, the update of the latest check).
// Download progress goes to the page as the event "updater://progress".
void register_updater_plugin();

inline constexpr const char* kUpdaterProgressEvent = "updater://progress";

}  // namespace shell::plugins
