#pragma once
namespace shell::plugins {

// "plugin:secret|protect" {value} -> "qvsec:v1:..." and "plugin:secret|unprotect" {value} -> plain text.
// Values are never logged.
void register_secret_plugin();

}  // namespace shell::plugins
