#pragma once
// Clean-up of caption text: entities, tags, timestamp-like numbers, bracketed annotations, white
// space; the merge of rolling captions into one text; the watch page's title. Pure functions.
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/transcript_records.hpp"

namespace commands {

// Longest word overlap looked for between the text so far and the next rolling caption.
inline constexpr size_t ROLLING_OVERLAP_MAX_WORDS = 24;

std::string decode_html_entities(std::string_view text);
std::string strip_tags(std::string_view text);
// strip_tags of `text` in `out` (its room is kept for the next one).
void strip_tags_into(std::string_view text, std::string& out);
// strip_tags of `text` appended to `out`, after a blank when both are non-empty.
void append_stripped_tags(std::string_view text, std::string& out);
std::string strip_timestamps(std::string_view text);
std::string clean_segment_text(std::string_view text);
std::string normalize_word(std::string_view word);
// The segments' text with the words each one repeats of the text before it left out.
std::string merge_rolling_captions(const std::vector<TranscriptSegment>& segments);
// A track's text: merged as rolling captions when the track may roll and, at more than half its seams,
// does; otherwise every caption's words joined, a word said again at a seam included.
std::string caption_track_text(const std::vector<TranscriptSegment>& segments, bool may_roll);
std::string extract_video_title(std::string_view page);

// The first `c` in s[from, size), or npos. Caption searches are short (a line, a caption, a tag), so
// the first bytes are looked at in place before a library call takes over.
size_t find_char(std::string_view s, size_t from, char c);

}  // namespace commands
