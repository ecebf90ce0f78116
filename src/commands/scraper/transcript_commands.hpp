/*
 * Declares the bulk transcript fetch and its pause, used by the commands in
 * transcript_commands.cpp.
 */
#pragma once
// The commands get_transcript and get_bulk_transcripts.
#include <chrono>
#include <string>
#include <vector>

#include "commands/scraper/bulk_fetch.hpp"
#include "commands/scraper/transcript_records.hpp"

namespace commands {

// The pause handed to fetch_each for every bulk request.
inline constexpr std::chrono::milliseconds SCRAPER_BULK_PAUSE_MS{500};

core::Result<BulkOutcome<TranscriptResult>> get_bulk_transcripts(const std::vector<std::string>& video_ids,
                                                                 const BulkWait& wait = sleep_between_ids);

}  // namespace commands
