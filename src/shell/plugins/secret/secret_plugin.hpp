#pragma once
namespace shell::plugins {

// "plugin:secret|protect" {value} -> "qvsec:v1:..." and "plugin:secret|unprotect" {value} -> plain text;
// "plugin:secret|unprotect_each" {values} -> each one's plain text, or null for one that cannot be
// opened. Values are never logged.
void register_secret_plugin();

}  // namespace shell::plugins
