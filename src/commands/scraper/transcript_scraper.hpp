#pragma once
// The transcript of one YouTube video: yt-dlp's English subtitles first, then, when that fails in any
// way, the caption tracks of the watch page read directly.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/transcript_records.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr std::chrono::seconds SCRAPER_PAGE_TIMEOUT_SECS{15};
inline constexpr const char* SCRAPER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
// An accepted cookie-consent choice, so the watch page comes without its consent screen.
inline constexpr const char* YOUTUBE_CONSENT_SOCS =
    "CAISNQgDEitib3FfaWRlbnRpdHlmcm9udGVuZHVpc2VydmVyXzIwMjMwODI5LjA3X3AxGgJlbiACGgYIgLC_pwY";

struct CaptionTrack {
  std::string base_url;
  std::string language_code;
  std::optional<std::string> kind;  // "asr" marks automatic captions
};

// The caption tracks of the page's player response.
core::Result<std::vector<CaptionTrack>> extract_caption_tracks(std::string_view page);
// The page's og:title, else its <title> without its " - YouTube" endings, else "Unknown Title".
std::string extract_video_title(std::string_view page);
// The first English track that is not automatic, else the first English one.
std::optional<CaptionTrack> pick_caption_track(const std::vector<CaptionTrack>& tracks);
// The track's address asking for the json3 format.
std::string caption_request_address(std::string_view base_url);

// Step 1 alone (yt-dlp subtitles), and step 2 alone (the watch page); both expect a checked id.
core::Result<TranscriptResult> transcript_via_ytdlp(const std::string& video_id);
core::Result<TranscriptResult> transcript_via_watch_page(const std::string& video_id);

// Refuses an id that is not a YouTube video id; otherwise step 1, then step 2 after a failure.
core::Result<TranscriptResult> scrape_transcript(const std::string& video_id);

}  // namespace commands
