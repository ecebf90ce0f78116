/*
 * Fetches a plain-text transcript with yt-dlp alone: one run prints the title, a second writes the
 * English subtitles into a private working folder and prints the written file's name. That file is
 * read and turned into text by vtt_to_text. The bulk form runs the single fetch over a list
 * through fetch_each, and printed_title also serves the scraper's yt-dlp step.
 */
#include "commands/scraper/ytdlp_transcripts.hpp"

#include <algorithm>

#include "commands/ytdlp/youtube_addresses.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "commands/ytdlp/ytdlp_work_dir.hpp"
#include "core/http_client.hpp"
#include "core/log.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace {
void remove_all(std::string& s, std::string_view what) {
  // The search resumes at the erase point, so pieces that meet after an erase are found too.
  // Example: removing "[Music]" from "[Mu[Music]sic]" leaves "".
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
}

bool only_ascii_digits(std::string_view s) {
  // True for an empty string; callers drop empty lines before this test.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
}  // namespace

// Never fails. A run that started and exited with 0 gives its whole stdout. Otherwise the reason,
// either the start error or the exit code with an excerpt of stderr, is logged, and the unknown
// title is returned.
std::string printed_title(const core::Result<YtdlpRun>& run, std::string_view log_prefix) {
  if (run.ok() && run->succeeded()) return ytdlp_whole_text(run->stdout_text());
  std::string why;
  if (!run.ok()) {
    why = run.error();
  } else {
    why = "exit code " + std::to_string(run->exit_code);
    std::string said = run->stderr_text();
    if (auto trimmed = core::trim_white_space(said); !trimmed.empty()) why += ": " + core::body_excerpt(trimmed);
  }
  core::diag("{} yt-dlp printed no title ({}); the title is \"{}\"", log_prefix, why, kUnknownTitle);
  return kUnknownTitle;
}

std::string vtt_to_text(std::string_view vtt) {
  std::string text;
  // The loop runs while pos <= size, so a last line without a newline is read; text ending in "\n"
  // yields one final empty line, which is dropped.
  for (size_t pos = 0; pos <= vtt.size();) {
    size_t nl = vtt.find('\n', pos);
    std::string_view line = vtt.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Removes the "\r" of CRLF line ends before trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::trim_white_space(line);
    // Drops timing lines ("-->"), cue numbers, the header lines and blank lines. A caption line
    // made only of digits, such as a spoken "42", is dropped as well.
    bool dropped = line.empty() || line.find("-->") != std::string_view::npos || only_ascii_digits(line) ||
                   starts_with(line, "WEBVTT") || starts_with(line, "Kind:") || starts_with(line, "Language:");
    if (!dropped) {
      // Kept lines are joined by one blank.
      if (!text.empty()) text += ' ';
      text.append(line);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // Runs of blanks shrink to one (other white space stays as it is).
  text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
  // Only these three exact tags are removed; other bracketed text stays.
  remove_all(text, "[Music]");
  remove_all(text, "[Applause]");
  remove_all(text, "[Laughter]");
  return std::string(core::trim_white_space(text));
}

core::Result<YtdlpTranscriptResult> ytdlp_fetch_transcript(const std::string& video_id) {
  // The id is checked before it reaches the command line or the folder name.
  QV_TRY_VOID(check_youtube_video_id(video_id));
  QV_TRY(program, resolve_ytdlp_path());
  std::string address = watch_page_address(video_id);
  core::diag("[ytdlp] Fetching transcript for: {}", video_id);

  auto title_cmd = configure_ytdlp_command(program);
  title_cmd.arg_list({"--no-download", "--print", "title", "--", address});
  // Failing to start yt-dlp fails the whole fetch, while a run that starts but exits non-zero only
  // leaves the unknown title.
  QV_TRY(title_run, run_ytdlp(title_cmd).context("Failed to run yt-dlp"));
  std::string title = printed_title(title_run, "[ytdlp]");

  // yt-dlp writes the subtitle file with a relative name into its working directory: a private folder
  // of this call, so concurrent fetches and the user's own files never meet it.
  QV_TRY(dir, YtdlpWorkDir::create(RunFolderKind::Transcript, video_id).context("Failed to create a temporary folder"));
  auto subs = configure_ytdlp_command(program);
  // The output template below is relative, so the file is written into this folder; "--print
  // subtitle:filepath" makes stdout name that file.
  subs.working_dir = dir.path();
  subs.arg_list({"--write-auto-sub", "--write-sub", "--sub-lang", "en", "--sub-format", "vtt", "--skip-download",
                 "--print", "subtitle:filepath", "-o", "%(id)s.%(ext)s", "--", address});
  QV_TRY(run, run_ytdlp(subs).context("Failed to run yt-dlp"));
  if (!run.succeeded()) return core::err("yt-dlp failed: " + run.stderr_text());

  std::string printed = ytdlp_whole_text(run.stdout_text());
  // Nothing printed means yt-dlp wrote no subtitle file.
  if (printed.empty()) return core::err("No subtitles available for this video");
  // Only a file inside the run's folder is read; the folder goes with everything in it afterwards.
  QV_TRY(content, dir.read_text_file(printed).context("Failed to read subtitle file"));

  YtdlpTranscriptResult r;
  r.video_id = video_id;
  r.title = std::move(title);
  r.text = vtt_to_text(content);
  r.word_count = core::count_words(r.text);
  core::diag("[ytdlp] Got transcript: {} words", r.word_count);
  return r;
}

core::Result<BulkOutcome<YtdlpTranscriptResult>> ytdlp_get_bulk_transcripts(
    const std::vector<std::string>& video_ids, const BulkWait& wait) {
  // Each id goes through ytdlp_fetch_transcript, so each is checked and fetched on its own, with
  // YTDLP_BULK_PAUSE_MS and the caller's wait handed to fetch_each.
  return fetch_each<YtdlpTranscriptResult>(video_ids, ytdlp_fetch_transcript, YTDLP_BULK_PAUSE_MS, wait);
}

}  // namespace commands
