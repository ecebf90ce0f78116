#pragma once
// The start-up log: "startup_error.log" in the local application-data folder, the lasting record of
// start-up failures and crashes. One entry per call: "[%Y-%m-%d %H:%M:%S] message" (local time).
#include <filesystem>
#include <optional>
#include <string_view>

namespace core {

inline constexpr const char* kStartupLogFileName = "startup_error.log";
// How the boxes name the log: with the variable unexpanded, as a user would type it.
inline constexpr const char* kStartupLogShownPath = "$XDG_STATE_HOME/com.quorvantis.app/startup_error.log";

std::optional<std::filesystem::path> startup_log_path();

// Appends one entry; creates the folder and file when missing. Never fails towards the caller: any
// failure to resolve, create, open or write is ignored.
void append_startup_log(std::string_view message);

}  // namespace core
