#pragma once
// Readers of the three caption formats a caption track or a yt-dlp subtitle file comes in:
// YouTube's json3 document, timedtext XML and WebVTT.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/transcript_records.hpp"
#include "core/result.hpp"

namespace commands {

// The segments of a caption body, and whether its format can roll: json3 and timedtext XML give each
// word once; WebVTT is how YouTube's rolling automatic captions come, each cue repeating the last.
struct CaptionBody {
  std::vector<TranscriptSegment> segments;
  bool may_roll = false;
};

// json3 first, then timedtext XML (any "<text"), then WebVTT (starts with "WEBVTT").
core::Result<CaptionBody> read_caption_body(std::string_view body);
core::Result<std::vector<TranscriptSegment>> parse_caption_body(std::string_view body);
// json3 alone: the segments, or nothing when the document is unreadable or yields none.
std::optional<std::vector<TranscriptSegment>> parse_json3_segments(std::string_view body);
core::Result<std::vector<TranscriptSegment>> parse_xml_segments(std::string_view body);
core::Result<std::vector<TranscriptSegment>> parse_vtt_segments(std::string_view text);

// "mm:ss.fff" or "hh:mm:ss.fff" (a "," may stand for the "."); unreadable parts count as 0.
double parse_cue_timestamp(std::string_view t);
std::optional<std::string> read_xml_attribute(std::string_view tag, std::string_view name);

}  // namespace commands
