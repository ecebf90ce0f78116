#pragma once
// The application's identity as the page asks for it ("plugin:app|...").
namespace shell::plugins {

inline constexpr const char* kProductName = "Quorvantis";
inline constexpr const char* kAppVersion = "1.0.0";
inline constexpr const char* kShellVersion = "1.0.0";  // our own web-view shell ships with the program

void register_app_plugin();

}  // namespace shell::plugins
