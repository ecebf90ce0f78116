/*
 * Fetches one YouTube video's transcript in two steps. First yt-dlp writes VTT subtitles into a
 * private folder, and they are parsed into segments. After any failure there, the watch page is
 * fetched with an English language header and a consent cookie, its player response is cut out by
 * brace matching, an English caption track is picked and asked for as json3 from the YouTube site
 * only. Both steps end in build_result, which joins the segment text and counts words. A
 * TranscriptTime shared by the watch page's two requests bounds them together through send_within.
 */
#include "commands/scraper/transcript_scraper.hpp"

#include <fmt/format.h>
#include <glib.h>
#include "core/json.hpp"

#include <algorithm>
#include <filesystem>

#include "commands/scraper/caption_formats.hpp"
#include "commands/scraper/caption_markup.hpp"
#include "commands/scraper/caption_merge.hpp"
#include "commands/scraper/ytdlp_transcripts.hpp"
#include "commands/ytdlp/youtube_addresses.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "commands/ytdlp/ytdlp_work_dir.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace fs = std::filesystem;
using core::json;

namespace {
// Index just past the "}" that closes the "{" at `open`; braces inside JSON strings do not count.
std::optional<size_t> matching_brace_end(std::string_view text, size_t open) {
  // `open` must point at a "{", so depth becomes 1 there and the brace that brings it back to 0
  // closes it. Example: for {"a":"}"} the "}" inside the string is skipped, and the result is the
  // index just past the last character. Text that ends first gives nullopt.
  int depth = 0;
  bool in_string = false;
  for (size_t i = open; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote (\") does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

// Markers are tried in order; a marker counts only when the first character after it, past white
// space, is "{" and that brace has a match. Otherwise the next marker is tried.
std::optional<std::string_view> player_response_text(std::string_view page) {
  for (std::string_view marker :
       {"var ytInitialPlayerResponse = ", "window[\"ytInitialPlayerResponse\"] = ", "ytInitialPlayerResponse = "}) {
    size_t at = page.find(marker);
    if (at == std::string_view::npos) continue;
    std::string_view rest = core::trim_leading_white_space(page.substr(at + marker.size()));
    // `rest` is a suffix of `page`, so the size difference is the index of its first character.
    // Example: a 100-byte page whose rest is 40 bytes long gives open = 60.
    size_t open = page.size() - rest.size();
    // open equals page.size() when only white space follows the marker.
    if (open >= page.size() || page[open] != '{') continue;
    if (auto end = matching_brace_end(page, open)) return page.substr(open, *end - open);
  }
  return std::nullopt;
}

// Text of the body in the charset its Content-Type names (UTF-8 when none); invalid UTF-8 is replaced.
core::Result<std::string> body_text(const core::HttpResponse& res) {
  std::string type = res.header("content-type");
  std::string lower = type;
  // Lower-cased so "Charset=UTF-8" and "charset=utf-8" read alike.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t cs = lower.find("charset=");
  std::string charset = "utf-8";
  if (cs != std::string::npos) {
    // 8 is the length of "charset=". Example: `text/html; charset="ISO-8859-1"; x` becomes
    // `"iso-8859-1"` after the cut at ";" and then iso-8859-1 once the quotes go.
    charset = lower.substr(cs + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
  }
  // An empty name, as from "charset=;", is read as UTF-8.
  if (charset == "utf-8" || charset == "utf8" || charset.empty()) return core::to_valid_utf8(res.body);
  GError* error = nullptr;
  gsize written = 0;
  // glib converts from the named charset to UTF-8, putting the fallback string in place of
  // characters it cannot carry over. A charset glib cannot convert from ends in the error branch
  // below.
  gchar* converted = g_convert_with_fallback(res.body.data(), static_cast<gssize>(res.body.size()), "UTF-8",
                                             charset.c_str(), "\xEF\xBF\xBD", nullptr, &written, &error);
  if (!converted) {
    // The GError must be freed by the caller; a null error still gets a message.
    std::string message = error ? error->message : "cannot decode the body";
    if (error) g_error_free(error);
    return core::err(message);
  }
  // `written` is the byte count without the terminator; the glib buffer is freed once copied.
  std::string out(converted, written);
  g_free(converted);
  return out;
}

// One request of the watch-page step, cut at its own time-out or at the transcript's end, whichever
// comes first; a request the transcript's end cut fails with that reason.
core::Result<core::HttpResponse> send_within(const core::HttpClient& client, core::HttpRequest request,
                                             const TranscriptTime& time) {
  // The smaller of the page cap and the time left. Example: with 30 s in all and 20 s spent, the
  // request gets 10 s; with 50 s left it gets the 15 s cap.
  auto left = time.left(SCRAPER_PAGE_TIMEOUT_SECS);
  // Time already spent: nothing is sent.
  if (left.count() <= 0) return core::err(time.expired_text());
  request.timeout = left;
  auto res = client.send(request);
  // A failure that came once the time was spent is reported as expiry instead of the client's own
  // error; a success is returned even if it arrived at the very end.
  if (!res.ok() && time.left(SCRAPER_PAGE_TIMEOUT_SECS).count() <= 0) return core::err(time.expired_text());
  return res;
}

TranscriptResult build_result(const std::string& video_id, std::string title,
                              std::vector<TranscriptSegment> segments, bool may_roll) {
  TranscriptResult r;
  r.video_id = video_id;
  r.title = std::move(title);
  // The text is built from the segments before they are moved into the record; swapping these
  // steps would join an emptied vector.
  r.text = caption_track_text(segments, may_roll);
  r.word_count = core::count_words(r.text);
  r.segments = std::move(segments);
  return r;
}
}  // namespace

TranscriptTime::TranscriptTime(std::chrono::milliseconds total)
    : total_(total), end_(std::chrono::steady_clock::now() + total) {}

std::chrono::milliseconds TranscriptTime::left(std::chrono::milliseconds cap) const {
  // Rounded up, so 0.4 ms left counts as 1 ms and not as spent.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  // A past end gives 0; anything above `cap` gives `cap`.
  return std::clamp(left, std::chrono::milliseconds{0}, cap);
}

std::string TranscriptTime::expired_text() const {
  auto ms = total_.count();
  // Whole seconds are written in seconds. Example: 30000 gives "30 s", 1500 gives "1500 ms".
  return ms % 1000 == 0 ? fmt::format("the transcript took longer than {} s", ms / 1000)
                        : fmt::format("the transcript took longer than {} ms", ms);
}

// First tries the full player response. Failing that, it wraps the first object after a "captions"
// key as {"captions":...}, so the same JSON pointer finds the tracks. Tracks without a non-empty
// string baseUrl are skipped; the language code stays empty and the kind stays unset when they are
// missing or not strings. No usable track is an error.
core::Result<std::vector<CaptionTrack>> extract_caption_tracks(std::string_view page) {
  std::string text;
  if (auto object = player_response_text(page)) {
    text = std::string(*object);
  } else if (size_t at = page.find("\"captions\":"); at != std::string_view::npos) {
    size_t open = page.find('{', at);
    if (open != std::string_view::npos)
      if (auto end = matching_brace_end(page, open))
        text = "{\"captions\":" + std::string(page.substr(open, *end - open)) + "}";
  }
  // An empty `text` means neither search found a complete object.
  if (text.empty())
    return core::err("Could not find player response in video page. The video may be unavailable.");

  json response;
  try {
    response = json::parse(text);
  } catch (const json::exception& e) {
    return core::err(std::string("Failed to parse player response JSON: ") + e.what());
  }
  static const json::json_pointer tracks_at("/captions/playerCaptionsTracklistRenderer/captionTracks");
  if (!response.contains(tracks_at) || !response.at(tracks_at).is_array())
    return core::err("No caption tracks found in player response");

  std::vector<CaptionTrack> tracks;
  for (const auto& t : response.at(tracks_at)) {
    if (!t.is_object()) continue;
    auto base = t.find("baseUrl");
    if (base == t.end() || !base->is_string() || base->get_ref<const std::string&>().empty()) continue;
    CaptionTrack track;
    track.base_url = base->get<std::string>();
    if (auto lang = t.find("languageCode"); lang != t.end() && lang->is_string()) track.language_code = *lang;
    if (auto kind = t.find("kind"); kind != t.end() && kind->is_string()) track.kind = kind->get<std::string>();
    tracks.push_back(std::move(track));
  }
  if (tracks.empty()) return core::err("No caption tracks available for this video");
  return tracks;
}

std::string extract_video_title(std::string_view page) {
  if (size_t og = page.find("property=\"og:title\""); og != std::string_view::npos) {
    size_t content = page.find("content=\"", og);
    if (content != std::string_view::npos) {
      // 9 is the length of `content="`; the value runs to the next quote and has its HTML entities
      // decoded.
      size_t start = content + 9;
      size_t end = page.find('"', start);
      if (end != std::string_view::npos) return decode_html_entities(page.substr(start, end - start));
    }
  }
  if (size_t open = page.find("<title>"); open != std::string_view::npos) {
    size_t close = page.find("</title>", open);
    if (close != std::string_view::npos) {
      std::string_view title = core::trim_white_space(page.substr(open + 7, close - open - 7));
      constexpr std::string_view suffix = " - YouTube";
      // Repeated endings all go. Example: "Talk - YouTube - YouTube" becomes "Talk".
      while (title.size() >= suffix.size() && title.substr(title.size() - suffix.size()) == suffix)
        title.remove_suffix(suffix.size());
      return std::string(title);
    }
  }
  return kUnknownTitle;
}

std::optional<CaptionTrack> pick_caption_track(const std::vector<CaptionTrack>& tracks) {
  // A prefix test: "en", "en-US" and "en-GB" all count.
  auto english = [](const CaptionTrack& t) { return t.language_code.rfind("en", 0) == 0; };
  for (const auto& t : tracks)
    if (english(t) && t.kind != "asr") return t;
  for (const auto& t : tracks)
    if (english(t)) return t;
  return std::nullopt;
}

std::string caption_request_address(std::string_view base_url) {
  std::string url(base_url);
  // An address with a fmt= parameter has only fmt=srv3 and fmt=vtt rewritten to json3; any other
  // value is returned as it is.
  if (url.find("fmt=") != std::string::npos) {
    for (auto [from, to] : {std::pair{"fmt=srv3", "fmt=json3"}, std::pair{"fmt=vtt", "fmt=json3"}}) {
      std::string_view f(from);
      // The search resumes at p + 9, the length of "fmt=json3", so it continues past the text just
      // put in.
      for (size_t p = url.find(f); p != std::string::npos; p = url.find(f, p + 9)) url.replace(p, f.size(), to);
    }
    return url;
  }
  // Example: "…?v=1" becomes "…?v=1&fmt=json3"; an address with no "?" gets "?fmt=json3".
  return url + (url.find('?') != std::string::npos ? "&fmt=json3" : "?fmt=json3");
}

core::Result<TranscriptResult> transcript_via_ytdlp(const std::string& video_id, std::chrono::milliseconds run_bound) {
  QV_TRY(program, resolve_ytdlp_path());
  std::string address = watch_page_address(video_id);
  core::diag("[scraper] Trying yt-dlp for transcript: {}", video_id);

  // A private folder with a unique name: nothing another run or user put there is read or removed.
  QV_TRY(dir, YtdlpWorkDir::create(RunFolderKind::Subtitles, video_id).context("Failed to create a temporary folder"));

  auto subtitles = plain_ytdlp_command(program);
  // The output template is an absolute path inside the private folder, so the subtitle files land
  // there whatever the working directory. Each of the two runs is killed after `run_bound` on its
  // own.
  subtitles.arg_list({"--write-auto-sub", "--write-sub", "--sub-lang", "en", "--sub-format", "vtt", "--skip-download",
                      "-o", (dir.path() / "%(id)s.%(ext)s").string(), "--", address});
  subtitles.timeout = run_bound;
  QV_TRY(run, run_ytdlp(subtitles).context("Failed to run yt-dlp"));
  if (!run.succeeded()) return core::err("yt-dlp failed: " + run.stderr_text());

  std::string content;
  std::error_code ec;
  // Reads the first .vtt file that can be read; an error listing the folder ends the scan.
  // Directory order is unspecified, so when several .vtt files are written, which one is read is
  // not fixed.
  for (fs::directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".vtt") continue;
    if (auto text = dir.read_text_file(it->path().filename()); text.ok()) {
      content = std::move(*text);
      break;
    }
  }
  // An empty file counts the same as no file.
  if (content.empty()) return core::err("No subtitles downloaded by yt-dlp");

  auto title_cmd = plain_ytdlp_command(program);
  title_cmd.arg_list({"--no-download", "--print", "title", "--", address});
  title_cmd.timeout = run_bound;
  // A failed title run does not fail the transcript; printed_title falls back to the unknown
  // title.
  std::string title = printed_title(run_ytdlp(title_cmd), "[scraper]");

  QV_TRY(segments, parse_vtt_segments(content).context("Failed to parse yt-dlp subtitles"));
  // yt-dlp's subtitles are WebVTT: YouTube's automatic ones roll.
  auto result = build_result(video_id, std::move(title), std::move(segments), true);
  core::diag("[scraper] yt-dlp transcript: {} words", result.word_count);
  core::diag("[scraper] Successfully got transcript via yt-dlp");
  return result;
}

core::Result<TranscriptResult> transcript_via_watch_page(const std::string& video_id, const TranscriptTime& time) {
  core::diag("[scraper] Trying HTTP fallback for transcript: {}", video_id);
  core::HttpClientOptions options;
  options.user_agent = kScraperUserAgent;
  // The client's own limit matches the page cap; send_within narrows each request further to the
  // shared time left.
  options.total_timeout = SCRAPER_PAGE_TIMEOUT_SECS;
  const core::HttpClient client(options);

  core::HttpRequest page_request;
  page_request.url = watch_page_address(video_id);
  page_request.headers = {{"Accept-Language", "en-US,en;q=0.9"},
                          {"Cookie", std::string("SOCS=") + YOUTUBE_CONSENT_SOCS + "; CONSENT=PENDING+987"}};
  QV_TRY(page_res, send_within(client, std::move(page_request), time).context("Failed to fetch video page"));
  // Any status outside 200–299 ends the step with the status text.
  if (page_res.status < 200 || page_res.status > 299)
    return core::err("Failed to fetch video page: HTTP " + core::http_status_text(page_res.status));
  QV_TRY(page, body_text(page_res).context("Failed to read video page"));

  // The page's playability status is matched as literal JSON text; login is checked before
  // unavailability.
  if (page.find("\"playabilityStatus\":{\"status\":\"LOGIN_REQUIRED\"") != std::string::npos)
    return core::err("This video requires login to access.");
  if (page.find("\"playabilityStatus\":{\"status\":\"ERROR\"") != std::string::npos ||
      page.find("\"playabilityStatus\":{\"status\":\"UNPLAYABLE\"") != std::string::npos)
    return core::err("This video is unavailable or private.");

  std::string title = extract_video_title(page);
  QV_TRY(tracks, extract_caption_tracks(page));
  auto track = pick_caption_track(tracks);
  // Only English tracks qualify; a page with captions in other languages alone fails here.
  if (!track) return core::err("No English captions available");

  // The page names the caption address; only the configured YouTube site is ever asked for it.
  std::string caption_url = caption_request_address(track->base_url);
  // Checked before the request is sent, since the address comes from the page.
  if (!is_on_origin(caption_url, youtube_web_base()))
    return core::err("Failed to fetch captions: the caption address is not on the YouTube site");
  core::HttpRequest caption_request;
  caption_request.url = caption_url;
  QV_TRY(cap_res, send_within(client, std::move(caption_request), time).context("Failed to fetch captions"));
  if (cap_res.status < 200 || cap_res.status > 299)
    return core::err("Failed to fetch captions: HTTP " + core::http_status_text(cap_res.status));
  QV_TRY(body, body_text(cap_res).context("Failed to read captions"));
  // An empty body is refused before it is parsed.
  if (body.empty()) return core::err("Received empty caption response");

  QV_TRY(captions, read_caption_body(body));
  // read_caption_body reports whether the format's captions may roll, and that decides how
  // build_result joins their text.
  auto result = build_result(video_id, std::move(title), std::move(captions.segments), captions.may_roll);
  core::diag("[scraper] HTTP transcript: {} words", result.word_count);
  return result;
}

// The id is checked before either step. Step 1's error is only logged, and the caller sees step
// 2's result or error. The watch page's TranscriptTime is built only here, so time spent on yt-dlp
// never counts against it.
core::Result<TranscriptResult> scrape_transcript(const std::string& video_id, const TranscriptBounds& bounds) {
  // Checked before any use: the id becomes part of a folder name, an address and a command line.
  QV_TRY_VOID(check_youtube_video_id(video_id));
  core::diag("[scraper] Fetching transcript for video: {}", video_id);
  auto via_ytdlp = transcript_via_ytdlp(video_id, bounds.ytdlp_run);
  if (via_ytdlp.ok()) return via_ytdlp;
  core::diag("[scraper] yt-dlp failed: {}, trying HTTP fallback...", via_ytdlp.error());
  return transcript_via_watch_page(video_id, TranscriptTime(bounds.watch_page));
}

}  // namespace commands
