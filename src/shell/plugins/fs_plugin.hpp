#pragma once
namespace shell::plugins {

// "plugin:fs|...": exists, mkdir, read_file, read_text_file, read_dir, write_file, stream writes
// (open -> resource id, write, "plugin:resources|close") and line-by-line reads
// (read_text_file_lines -> resource id, read_text_file_lines_next). Every path passes the fs scope first.
void register_fs_plugin();

}  // namespace shell::plugins
