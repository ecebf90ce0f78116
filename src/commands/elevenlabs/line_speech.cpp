/*
 * Turns one script line into speech and stores it as that line's audio file. generate_line_audio
 * first checks the token and the text. A public owner id sends the line through
 * generate_ai33_audio; otherwise it is posted to the backend's ElevenLabs proxy. That proxy may
 * answer with raw audio, JSON holding base64 audio with character alignment, a text page or an
 * error status. Only when non-empty audio has arrived is the line path resolved and the file
 * replaced by rename. The answer carries the path, the size on disk and any alignment.
 */
#include "commands/elevenlabs/line_speech.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "commands/ai33/ai33_tts.hpp"
#include "commands/elevenlabs/voice_catalogue.hpp"
#include "commands/exports/export_paths.hpp"
#include "core/backend_api.hpp"
#include "core/backend_error_messages.hpp"
#include "core/base64.hpp"
#include "core/file_replacement.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/unicode_text.hpp"

namespace commands {

namespace {

// The proxy's JSON reply: both the base64 audio and its alignment are required.
struct ProxyTimestampResponse {
  std::string audio_base64;
  ProxyAlignment alignment;
  static core::Result<ProxyTimestampResponse> decode(const core::json& v) {
    core::RecordReader r(v, "ProxyTimestampResponse");
    ProxyTimestampResponse out;
    r.field("audio_base64", out.audio_base64);
    r.field("alignment", out.alignment);
    return r.finish(std::move(out));
  }
};

// Alignment is present only when the proxy answered with JSON.
struct Speech {
  std::string audio;
  std::optional<ProxyAlignment> alignment;
};

// The first `n` characters (code points) of valid UTF-8 text, and the number of characters in all.
std::pair<std::string_view, size_t> preview(std::string_view text, size_t n) {
  // `cut` is set once the nth character has been passed. For "héllo" with n = 2, cut is 3 bytes
  // and "hé" is returned with count 5; text of n characters or fewer comes back whole.
  size_t pos = 0, count = 0, cut = 0;
  while (pos < text.size()) {
    core::next_code_point(text, pos);
    if (++count == n) cut = pos;
  }
  return {count <= n ? text : text.substr(0, cut), count};
}

// The reply's Content-Type when it is plain visible ASCII (tabs allowed), else "unknown".
std::string content_type_of(const core::BackendAnswer& answer) {
  const std::string& value = answer.content_type;
  bool printable = std::all_of(value.begin(), value.end(),
                               [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
  // "unknown" contains neither "audio/" nor "application/json", so such a reply falls through to
  // the final branches.
  return value.empty() || !printable ? "unknown" : value;
}

// A failure reply's body in the charset it names, or why it could not be read.
std::string error_body_text(const core::BackendAnswer& answer) {
  if (auto text = answer.body_text()) return *text;
  // There are two causes: the body never arrived (its transport error), or it arrived but could
  // not be decoded in its charset.
  return "Could not read error body: " +
         (answer.body_received.ok() ? std::string(core::kDecodingErrorText) : answer.body_received.error());
}

core::Error logged(const std::string& prefix, std::string message) {
  // The same message is logged and returned, so the log and the caller's error agree.
  core::diag("{} ERROR: {}", prefix, message);
  return core::err(std::move(message));
}

core::Result<Speech> speech_from_elevenlabs(const LineSpeechRequest& request, const VoiceSettings& s) {
  core::diag("[TTS] Routing to ElevenLabs (premium/custom voice)");
  core::diag("[TTS] Using model: {}, speed: {}, stability: {}, similarity: {}, style: {}, speaker_boost: {}", s.model_id,
             s.speed, s.stability, s.similarity_boost, s.style, s.use_speaker_boost);
  const std::string url = core::backend_url("/api/elevenlabs/tts");
  core::diag("[ElevenLabs] Sending request to proxy: {}", url);
  // The body comes from elevenlabs_tts_body with the caller's or the default settings.
  auto answer = core::backend_post(url, request.auth_token, elevenlabs_tts_body(request.text, request.voice_id, s));
  // A transport failure carries no HTTP status.
  if (!answer.ok())
    return logged("[ElevenLabs]", fmt::format("Failed to send request to proxy: {} (kind: None)", answer.error()));
  const std::string content_type = content_type_of(*answer);
  core::diag("[ElevenLabs] Response status: {}, content-type: {}", core::http_status_text(answer->status), content_type);

  // Any non-success status becomes the message voice_proxy_error_message builds from the status
  // and the body.
  if (!answer->success()) {
    const std::string body = error_body_text(*answer);
    core::diag("[ElevenLabs] Error response body: {}", core::body_excerpt(body));
    return logged("[ElevenLabs]", voice_proxy_error_message(answer->status, body));
  }

  // This is a substring match, so "audio/mpeg; codecs=mp3" qualifies; audio is tested before JSON.
  if (content_type.find("audio/") != std::string::npos) {
    if (!answer->body_received.ok())
      return logged("[ElevenLabs]", "Failed to read audio bytes: " + answer->body_received.error());
    core::diag("[ElevenLabs] Received {} bytes of raw audio data (no alignment)", answer->body.size());
    return Speech{std::move(answer->body), std::nullopt};
  }
  if (content_type.find("application/json") != std::string::npos) {
    auto reply = core::read_backend_record<ProxyTimestampResponse>(*answer);
    if (!reply.ok()) return logged("[ElevenLabs]", "Failed to parse JSON response: " + reply.error());
    // Bad base64 fails the line rather than writing partial audio.
    auto audio = core::base64_decode_or_reason(reply->audio_base64);
    if (!audio.ok()) return logged("[ElevenLabs]", "Failed to decode base64 audio: " + audio.error());
    core::diag("[ElevenLabs] Received {} bytes of audio data with {} character alignments", audio->size(),
               reply->alignment.characters.size());
    return Speech{std::move(audio).value(), std::move(reply->alignment)};
  }
  // The body must have arrived before the text check and the fallback. The text test is a prefix
  // match, so "text/html" is refused but "application/text" is not.
  if (!answer->body_received.ok())
    return logged("[ElevenLabs]", "Failed to read response bytes: " + answer->body_received.error());
  // A text answer is a message (a proxy's "Service temporarily unavailable" page), never speech.
  if (content_type.rfind("text/", 0) == 0)
    return logged("[ElevenLabs]", fmt::format("The voice service sent text instead of audio ({}): {}", content_type,
                                              core::body_excerpt(answer->body)));
  // Any other type, "unknown" included, is taken as audio bytes without alignment.
  core::diag("[ElevenLabs] Unknown content-type '{}', received {} bytes", content_type, answer->body.size());
  return Speech{std::move(answer->body), std::nullopt};
}

core::Result<Speech> speech_from_ai33(const LineSpeechRequest& request, const VoiceSettings& s,
                                      const core::Clock& clock) {
  core::diag("[TTS] Routing to {} (public voice)", kAi33ServiceName);
  // Ai33Request is filled by position, so this order must follow its members.
  Ai33Request ai33{request.text,     request.voice_id, request.public_owner_id, request.auth_token,
                   s.model_id,       s.stability,      s.similarity_boost,      s.style,
                   s.speed};
  QV_TRY(audio, generate_ai33_audio(ai33, clock));
  core::diag("[TTS] {} returned {} bytes of audio", kAi33ServiceName, audio.size());
  return Speech{std::move(audio), std::nullopt};
}

// Written beside the line file and renamed over it, through the held temp folder: a failed write keeps
// the previous file whole, and a link planted in the folder is replaced, never written through.
core::Result<uintmax_t> write_line_file(const FolderEntry& line, const std::string& audio) {
  const std::string shown = path_text(line.path);
  // The replacement is made relative to the held folder descriptor, not by path, so it stays in
  // the folder that was checked.
  auto out = core::FileReplacement::create_in(line.folder.fd.get(), line.name)
                 .context(fmt::format("Failed to create audio file at {}", shown));
  if (!out.ok()) return logged("[TTS]", out.error());
  core::Status written = out->write(audio);
  // Commit runs only after the whole write succeeded; an error from either step is logged with the
  // byte count.
  if (written.ok()) written = out->commit();
  if (!written.ok())
    return logged("[TTS]", std::move(written).context(fmt::format("Failed to write {} bytes to audio file", audio.size())).error());
  struct stat st {};
  // The size is read from the committed name without following links; if that read fails, 0 is
  // reported although the write succeeded.
  if (::fstatat(line.folder.fd.get(), line.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<uintmax_t>(st.st_size);
}

}  // namespace

std::string elevenlabs_tts_body(const std::string& text, const std::string& voice_id, const VoiceSettings& s) {
  // Members in ascending byte order of their names.
  core::json settings = core::json::object();
  settings["similarity_boost"] = s.similarity_boost;
  settings["speed"] = s.speed;
  settings["stability"] = s.stability;
  settings["style"] = s.style;
  settings["use_speaker_boost"] = s.use_speaker_boost;
  // The result reads {"model_id":…,"text":…,"voice_id":…,"voice_settings":{…}}.
  core::json body = core::json::object();
  body["model_id"] = s.model_id;
  body["text"] = text;
  body["voice_id"] = voice_id;
  body["voice_settings"] = std::move(settings);
  return body.dump();
}

core::Result<LineAudioResult> generate_line_audio(const LineSpeechRequest& request, const core::Clock& clock) {
  core::diag("[TTS] generate_line_audio called for line {} with voice_id: {}", request.line_index, request.voice_id);
  // The 50 characters are only for the log line; the full text is sent.
  auto [shown, chars] = preview(request.text, 50);
  core::diag("[TTS] Text length: {} chars, text preview: '{}'", chars, shown);
  // An empty token fails with the session-expired text before any request is made.
  if (request.auth_token.empty()) return core::err(core::kSessionExpiredText);
  // Text of only white space is refused as well as empty text.
  if (core::trim_white_space(request.text).empty()) {
    core::diag("[TTS] ERROR: Text is empty");
    return core::err("Text cannot be empty");
  }
  // Missing settings fall back to VoiceSettings' defaults on both routes.
  const VoiceSettings settings = request.voice_settings.value_or(VoiceSettings{});
  // Only the owner id's presence picks the route: an empty string that is present still goes to
  // generate_ai33_audio.
  QV_TRY(speech, request.public_owner_id ? speech_from_ai33(request, settings, clock)
                                         : speech_from_elevenlabs(request, settings));
  // An empty answer (a 204, an empty file) would replace a good line file with nothing.
  if (speech.audio.empty()) return logged("[TTS]", "The voice service sent no audio");

  // The session id is checked here, after the speech: an invalid one drops the audio.
  QV_TRY(line, line_audio_file(request.session_id, request.line_index));
  const fs::path& path = line.path;
  core::diag("[TTS] Writing audio to: {}", path_text(path));
  // The size reported is read back from the file on disk, not taken from the audio buffer.
  QV_TRY(size, write_line_file(line, speech.audio));
  core::diag("[TTS] SUCCESS: File written, size on disk: {} bytes, path: {}", size, path_text(path));

  LineAudioResult result;
  result.file_path = path_text(path);
  result.message = fmt::format("Generated audio for line {} ({} bytes)", request.line_index, size);
  // This stays empty unless the proxy answered with JSON.
  result.alignment = std::move(speech.alignment);
  return result;
}

}  // namespace commands
