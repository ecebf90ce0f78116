#pragma once
namespace shell::plugins {

// "plugin:fs|...": exists, mkdir, read_file, read_text_file, read_dir, write_file, and stream writes
// (open -> resource id, write, "plugin:resources|close"). Every path passes the fs scope first.
void register_fs_plugin();

}  // namespace shell::plugins
