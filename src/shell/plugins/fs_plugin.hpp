#pragma once
namespace shell::plugins {

// "plugin:fs|...": exists, mkdir, read_file, read_text_file, read_dir, write_file, stream writes
// (open -> resource id, write, "plugin:resources|close") and line-by-line reads
// (read_text_file_lines -> resource id, read_text_file_lines_next). Every path passes the fs scope first.
// File bytes cross as bytes calls both ways: write_file's `data` as the call's bytes, and read_file with
// its `path` as the call's bytes answers the file's bytes (bounded by `maxBytes` when given). write_file
// replaces a whole file through a temporary file and a rename, so a failed write keeps the old one.
void register_fs_plugin();

}  // namespace shell::plugins
