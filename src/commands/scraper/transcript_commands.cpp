/*
 * Exposes transcript fetching as four asynchronous commands: two run the full scraper (yt-dlp,
 * then the watch page) on one id or a list of ids, and two run yt-dlp alone. Each handler reads
 * its argument from the call, runs the fetch and answers with the record's JSON.
 */
#include "commands/scraper/transcript_commands.hpp"

#include "commands/registry.hpp"
#include "commands/scraper/transcript_scraper.hpp"
#include "commands/scraper/ytdlp_transcripts.hpp"

namespace commands {

core::Result<BulkOutcome<TranscriptResult>> get_bulk_transcripts(const std::vector<std::string>& video_ids,
                                                                 const BulkWait& wait) {
  // Runs scrape_transcript with its default bounds on each id through fetch_each, handing it
  // SCRAPER_BULK_PAUSE_MS and the caller's wait; the pacing and the gathering of results and
  // failures happen inside fetch_each.
  return fetch_each<TranscriptResult>(
      video_ids, [](const std::string& id) { return scrape_transcript(id); }, SCRAPER_BULK_PAUSE_MS, wait);
}

// Appends to `rows`, so rows added earlier stay. Each handler reads its argument by name
// ("videoId" or "videoIds"); a missing or ill-typed argument, like a failed fetch, ends the call
// through QV_TRY with that error instead of a JSON answer.
void register_scraper_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"get_transcript", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(video_id, CommandArgs(call).get<std::string>("videoId"));
                    QV_TRY(result, scrape_transcript(video_id));
                    return result.to_json();
                  }});
  rows.push_back({"get_bulk_transcripts", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(video_ids, CommandArgs(call).get<std::vector<std::string>>("videoIds"));
                    // Uses the default wait; only direct callers of get_bulk_transcripts choose
                    // another.
                    QV_TRY(outcome, get_bulk_transcripts(video_ids));
                    return outcome.to_json();
                  }});
  rows.push_back({"ytdlp_get_transcript", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(video_id, CommandArgs(call).get<std::string>("videoId"));
                    // yt-dlp alone, with no watch-page fallback, answering with the yt-dlp
                    // record's own JSON.
                    QV_TRY(result, ytdlp_fetch_transcript(video_id));
                    return result.to_json();
                  }});
  rows.push_back({"ytdlp_get_bulk_transcripts", CommandMode::Async,
                  [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(video_ids, CommandArgs(call).get<std::vector<std::string>>("videoIds"));
                    QV_TRY(outcome, ytdlp_get_bulk_transcripts(video_ids));
                    return outcome.to_json();
                  }});
}

}  // namespace commands
