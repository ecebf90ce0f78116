/*
 * Creates a text-to-speech task at the backend relay, polls its status until it reports done or
 * error, and downloads the audio from the address the finished task names. The small record types
 * decode the relay's create and status replies through RecordReader, and generate_ai33_audio
 * drives the two network helpers, task_status once per poll and download_audio once at the end.
 * The passed clock both paces and bounds the polling, so the loop can run without real waiting.
 */
#include "commands/ai33/ai33_tts.hpp"

#include <fmt/format.h>

#include "core/backend_api.hpp"
#include "core/backend_error_messages.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/unicode_text.hpp"
#include "core/url.hpp"

namespace commands {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(300);
// Measured from just after creation and checked before each sleep, so the last status request can
// still go out up to one interval past the limit.
constexpr auto kTaskTimeLimit = std::chrono::seconds(60);
// The relay names the audio host; what it serves is held whole in memory, so it is bounded.
constexpr size_t kMaxAudioBytes = 50u * 1024 * 1024;

struct Ai33CreateResponse {
  bool success = false;
  std::string task_id;
  static core::Result<Ai33CreateResponse> decode(const core::json& v) {
    core::RecordReader r(v, "Ai33CreateResponse");
    Ai33CreateResponse out;
    r.field("success", out.success);
    r.field("task_id", out.task_id);
    return r.finish(std::move(out));
  }
};

struct Ai33TaskMetadata {
  std::optional<std::string> audio_url;
  static core::Result<Ai33TaskMetadata> decode(const core::json& v) {
    core::RecordReader r(v, "Ai33TaskMetadata");
    Ai33TaskMetadata out;
    r.field("audio_url", out.audio_url);
    return r.finish(std::move(out));
  }
};

// Only "done" and "error" are acted on; any other status value keeps the loop polling until the
// time limit.
struct Ai33TaskResponse {
  std::string id;
  std::string status;
  std::optional<Ai33TaskMetadata> metadata;
  std::optional<std::string> error_message;
  static core::Result<Ai33TaskResponse> decode(const core::json& v) {
    core::RecordReader r(v, "Ai33TaskResponse");
    Ai33TaskResponse out;
    r.field("id", out.id);
    r.field("status", out.status);
    r.field("metadata", out.metadata);
    r.field("error_message", out.error_message);
    return r.finish(std::move(out));
  }
};

// A status outside 200..299 becomes the relay's Ai33 error text, built from the status and the
// body (empty when unreadable); a success answer is decoded as a task record.
core::Result<Ai33TaskResponse> task_status(const std::string& url, const std::string& token) {
  QV_TRY(answer, core::backend_get(url, token).context("Failed to check Ai33 task status"));
  if (!answer.success()) return core::err(core::ai33_error_message(answer.status, answer.body_text().value_or("")));
  return core::read_backend_record<Ai33TaskResponse>(answer).context("Failed to parse Ai33 status response");
}

// Uses the shared client with no token because the address points at a host the relay names, not
// at the backend.
core::Result<std::string> download_audio(const std::string& url) {
  core::HttpRequest req;
  req.url = url;  // exactly as received, and without the session token
  req.max_body_bytes = kMaxAudioBytes;
  core::HttpExchange x = core::http_client().exchange(req);
  if (!x.head.ok()) return core::err("Failed to download Ai33 audio: " + x.head.error());
  if (x.head->status < 200 || x.head->status > 299)
    return core::err("Failed to download audio: HTTP " + core::http_status_text(x.head->status));
  // Checks run in order: transport failure, status outside 200..299, body read failure, then a
  // content type that starts with "text/" (rfind at position 0 is a prefix test), so "text/html;
  // charset=utf-8" is refused while "audio/mpeg" or an empty type passes.
  if (!x.body.ok()) return core::err("Failed to read Ai33 audio bytes: " + x.body.error());
  // An error page served with a success status is a message, never speech.
  if (const std::string type = x.head->header("content-type"); type.rfind("text/", 0) == 0)
    return core::err(fmt::format("Failed to download Ai33 audio: the audio host sent text instead of audio ({}): {}",
                                 type, core::body_excerpt(x.head->body)));
  return std::move(x.head->body);
}

}  // namespace

// Keys are inserted in sorted order so the dump keeps that order. With only text and voice_id set,
// voice_settings holds similarity_boost 0.75, stability 0.5 and use_speaker_boost true, and
// model_id is "eleven_multilingual_v2".
std::string ai33_create_body(const Ai33Request& r) {
  // Members in ascending byte order of their names, absent ones simply left out.
  core::json settings = core::json::object();
  settings["similarity_boost"] = r.similarity_boost.value_or(0.75);
  if (r.speed) settings["speed"] = *r.speed;
  settings["stability"] = r.stability.value_or(0.5);
  if (r.style) settings["style"] = *r.style;
  settings["use_speaker_boost"] = true;
  core::json body = core::json::object();
  body["model_id"] = r.model_id.value_or("eleven_multilingual_v2");
  if (r.public_owner_id) body["public_owner_id"] = *r.public_owner_id;
  body["text"] = r.text;
  body["voice_id"] = r.voice_id;
  body["voice_settings"] = std::move(settings);
  return body.dump();
}

core::Result<std::string> generate_ai33_audio(const Ai33Request& request, const core::Clock& clock) {
  if (request.session_token.empty()) return core::err(core::kSessionExpiredText);
  if (core::trim_white_space(request.text).empty()) return core::err("Text cannot be empty");

  core::diag("[Ai33] Creating TTS task...");
  QV_TRY(created, core::backend_post(core::backend_url("/api/ai33/tts"), request.session_token, ai33_create_body(request))
      .context("Failed to create Ai33 task"));
  if (!created.success()) return core::err(core::ai33_error_message(created.status, created.body_text().value_or("")));
  QV_TRY(task, core::read_backend_record<Ai33CreateResponse>(created).context("Failed to parse Ai33 task response"));
  if (!task.success) return core::err(fmt::format("{} task creation failed", kAi33ServiceName));

  core::diag("[Ai33] Task created with ID: {}", task.task_id);
  // Taken after creation, so the 60 s cover the polling only and not the create request.
  const auto start = clock.monotonic_now();
  // The id becomes one path segment; one the client would fold ("", ".", "..") would ask another path.
  auto segment = core::path_segment(task.task_id);
  std::string audio_url;
  for (;;) {
    if (clock.monotonic_now() - start > kTaskTimeLimit) return core::err("Ai33 task timed out after 60 seconds");
    clock.sleep_for(kPollInterval);
    if (!segment)
      return core::err(fmt::format("Failed to check Ai33 task status: the task id \"{}\" cannot be asked for",
                                   task.task_id));
    // Any failure of one status request ends the whole generation; nothing is retried.
    QV_TRY(state, task_status(core::backend_url("/api/ai33/task/" + *segment), request.session_token));
    core::diag("[Ai33] Task {} status: {}", task.task_id, state.status);
    if (state.status == "done") {
      if (!state.metadata || !state.metadata->audio_url)
        return core::err("Ai33 task completed but no audio URL in response");
      audio_url = *state.metadata->audio_url;
      break;
    }
    if (state.status == "error") return core::err("Ai33 task failed: " + state.error_message.value_or("Unknown error"));
  }

  core::diag("[Ai33] Downloading audio from: {}", audio_url);
  QV_TRY(audio, download_audio(audio_url));
  core::diag("[Ai33] Received {} bytes of audio", audio.size());
  return audio;
}

}  // namespace commands
