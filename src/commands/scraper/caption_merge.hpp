#pragma once
// The text of a caption track: each caption's annotations and timestamp-like numbers taken out, and
// rolling captions merged into one text without the words each repeats of the one before. Pure functions.
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/transcript_records.hpp"

namespace commands {

// Longest word overlap looked for between the text so far and the next rolling caption.
inline constexpr size_t ROLLING_OVERLAP_MAX_WORDS = 24;

std::string clean_segment_text(std::string_view text);
std::string normalize_word(std::string_view word);
// The segments' text with the words each one repeats of the text before it left out.
std::string merge_rolling_captions(const std::vector<TranscriptSegment>& segments);
// A track's text: merged as rolling captions when the track may roll and, at more than half its seams,
// does; otherwise every caption's words joined, a word said again at a seam included.
std::string caption_track_text(const std::vector<TranscriptSegment>& segments, bool may_roll);

}  // namespace commands
