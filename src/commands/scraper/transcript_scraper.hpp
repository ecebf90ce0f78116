#pragma once
// The transcript of one YouTube video: yt-dlp's English subtitles first, then, when that fails in any
// way, the caption tracks of the watch page read directly.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/transcript_records.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr std::chrono::seconds SCRAPER_PAGE_TIMEOUT_SECS{15};
// The watch page's requests of one transcript (page and captions together) end within the time of any
// other outside call. yt-dlp is not held to it: over a slow line a real run takes tens of seconds.
inline constexpr std::chrono::milliseconds kTranscriptDeadline = core::kDefaultTotalTimeout;
inline constexpr const char* kScraperUserAgent =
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

// The time one transcript has left; once it is spent, every step fails at once with expired_text().
class TranscriptTime {
 public:
  explicit TranscriptTime(std::chrono::milliseconds total);
  // What is left, at most `cap`; zero once spent.
  std::chrono::milliseconds left(std::chrono::milliseconds cap) const;
  // "the transcript took longer than 30 s"
  std::string expired_text() const;

 private:
  std::chrono::milliseconds total_;
  std::chrono::steady_clock::time_point end_;
};

// How long the parts of one transcript may take (tests pass short ones).
struct TranscriptBounds {
  std::chrono::milliseconds ytdlp_run = kYtdlpVideoTimeout;  // each yt-dlp run on its own
  std::chrono::milliseconds watch_page = kTranscriptDeadline;  // the watch page's requests together
};

// Step 1 alone (yt-dlp subtitles, each run killed after `run_bound`), and step 2 alone (the watch
// page, ending within `time`); both expect a checked id.
core::Result<TranscriptResult> transcript_via_ytdlp(const std::string& video_id, std::chrono::milliseconds run_bound);
core::Result<TranscriptResult> transcript_via_watch_page(const std::string& video_id, const TranscriptTime& time);

// Refuses an id that is not a YouTube video id; otherwise step 1, then step 2 after a failure; the
// watch page's time starts when step 2 does.
core::Result<TranscriptResult> scrape_transcript(const std::string& video_id, const TranscriptBounds& bounds = {});

}  // namespace commands
