#pragma once
// Markup in caption text taken out: HTML entities decoded, tags taken as blanks, and with them the
// timestamp-like numbers and extra white space. Pure functions.
#include <string>
#include <string_view>

namespace commands {

std::string decode_html_entities(std::string_view text);
std::string strip_tags(std::string_view text);
// strip_tags of `text` in `out` (its room is kept for the next one).
void strip_tags_into(std::string_view text, std::string& out);
// strip_tags of `text` appended to `out`, after a blank when both are non-empty.
void append_stripped_tags(std::string_view text, std::string& out);

// The first `c` in s[from, size), or npos. Caption searches are short (a line, a caption, a tag), so
// the first bytes are looked at in place before a library call takes over.
size_t find_char(std::string_view s, size_t from, char c);

}  // namespace commands
