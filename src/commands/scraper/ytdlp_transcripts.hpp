#pragma once
// Plain-text English transcripts from the subtitles yt-dlp downloads, without timing.
#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scraper/bulk_fetch.hpp"
#include "commands/scraper/transcript_records.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr std::chrono::milliseconds YTDLP_BULK_PAUSE_MS{300};

struct YtdlpTranscriptResult {
  std::string video_id;
  std::string title;
  std::string text;
  uint64_t word_count = 0;

  core::json to_json() const { return transcript_json(video_id, title, text, word_count); }
};

inline constexpr const char* kUnknownTitle = "Unknown Title";

// What a title run ("--print title") printed, trimmed (an empty print stays empty). A run that could
// not start, was stopped or failed gives "Unknown Title", and a line after `log_prefix` says why.
std::string printed_title(const core::Result<YtdlpRun>& run, std::string_view log_prefix);

// The cue text lines of a WebVTT file joined into one text; never fails.
std::string vtt_to_text(std::string_view vtt);

core::Result<YtdlpTranscriptResult> ytdlp_fetch_transcript(const std::string& video_id);

core::Result<BulkOutcome<YtdlpTranscriptResult>> ytdlp_get_bulk_transcripts(
    const std::vector<std::string>& video_ids, const BulkWait& wait = sleep_between_ids);

}  // namespace commands
