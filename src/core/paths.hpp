#pragma once
// The application's folders on Linux (the roaming and local application-data folders of the
// original design map to XDG data and state homes).
#include <filesystem>
#include <optional>

namespace core {

inline constexpr const char* kAppIdentifier = "com.quorvantis.app";
inline constexpr const char* kDatabaseFileName = "quorvantis.db";

// $XDG_DATA_HOME (default ~/.local/share); nothing when neither it nor HOME is known.
std::optional<std::filesystem::path> roaming_data_root();
// $XDG_STATE_HOME (default ~/.local/state).
std::optional<std::filesystem::path> local_data_root();
// <root>/com.quorvantis.app
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_local_data_dir();
// The user's music folder (XDG MUSIC dir, default ~/Music).
std::optional<std::filesystem::path> audio_dir();
// The user's download folder (XDG DOWNLOAD dir, default ~/Downloads).
std::optional<std::filesystem::path> download_dir();
// ~/Quorvantis/exports, or QUORVANTIS_EXPORTS_DIR.
std::optional<std::filesystem::path> exports_dir();
// Folder of resources shipped with the program (<prefix>/share/quorvantis or resources/ beside the binary).
std::optional<std::filesystem::path> resource_dir();
// $XDG_RUNTIME_DIR
std::optional<std::filesystem::path> runtime_dir();
// Absolute path of the running executable.
std::filesystem::path executable_path();

}  // namespace core
