/*
 * Fetches voice lists from the ElevenLabs relay: every voice it offers, one voice by id, and a
 * page of the shared voice library. Each public function builds a backend URL and hands it to
 * get_voice_record, which does one GET with the session token, logs the status, turns an
 * unsuccessful status into voice_proxy_error_message's text and otherwise decodes the body as the
 * requested type. The two list wrappers exist only to decode a reply, and the caller gets back
 * their voices vector. The to_json methods always write the required members and write optional
 * ones only when present, except public_owner_id.
 */
#include "commands/elevenlabs/voice_catalogue.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backend_api.hpp"
#include "core/backend_error_messages.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/url.hpp"

namespace commands {

namespace {

// Decoded shape of the all-voices reply; the caller gets only the vector, never this wrapper.
struct VoicesListResponse {
  std::vector<VoiceInfo> voices;
  static core::Result<VoicesListResponse> decode(const core::json& v) {
    core::RecordReader r(v, "VoicesListResponse");
    VoicesListResponse out;
    r.field("voices", out.voices);
    return r.finish(std::move(out));
  }
};

struct SharedVoicesResponse {
  std::vector<SharedVoice> voices;
  std::optional<bool> has_more;  // read, not passed on
  static core::Result<SharedVoicesResponse> decode(const core::json& v) {
    core::RecordReader r(v, "SharedVoicesResponse");
    SharedVoicesResponse out;
    r.field("voices", out.voices);
    r.field("has_more", out.has_more);
    return r.finish(std::move(out));
  }
};

// The three texts of one call: a format string with one {} that receives the status text, the
// context for a failed request, and the context for an unreadable body.
struct Texts {
  const char* status_line;
  const char* fetch_failure;
  const char* parse_failure;
};

// One GET of the relay with its status line; the reply read as T, or the texts of the failure.
template <class T>
core::Result<T> get_voice_record(const std::string& url, const std::string& token, const Texts& texts) {
  // Only a failed request gets fetch_failure; a reply carrying an error status is still an answer
  // and goes on to the checks below.
  QV_TRY(answer, core::backend_get(url, token).context(texts.fetch_failure));
  // fmt::runtime is needed because the format string comes from the caller at run time, not as a
  // literal.
  core::diag(fmt::runtime(texts.status_line), core::http_status_text(answer.status));
  // An unsuccessful reply is never decoded; the error text is built from the status and the body,
  // with a body that has no text counted as empty.
  if (!answer.success())
    return core::err(voice_proxy_error_message(answer.status, answer.body_text().value_or("")));
  // Only a successful reply reaches here; a body that does not read as T fails with parse_failure
  // as context.
  return core::read_backend_record<T>(answer).context(texts.parse_failure);
}

template <class T>
void put_optional(core::json& j, const char* key, const std::optional<T>& value) {
  // An absent value leaves the key out entirely, so the answer never holds a null for these
  // members.
  if (value) j[key] = *value;
}

}  // namespace

core::Result<VoiceInfo> VoiceInfo::decode(const core::json& v) {
  core::RecordReader r(v, "VoiceInfo");
  VoiceInfo out;
  r.field("voice_id", out.voice_id);
  r.field("name", out.name);
  r.field("labels", out.labels);
  r.field("description", out.description);
  r.field("preview_url", out.preview_url);
  r.field("category", out.category);
  return r.finish(std::move(out));
}

// voice_id and name are written unconditionally; the four optional members appear only when set.
core::json VoiceInfo::to_json() const {
  core::json j = core::json::object();
  j["voice_id"] = voice_id;
  j["name"] = name;
  put_optional(j, "labels", labels);
  put_optional(j, "description", description);
  put_optional(j, "preview_url", preview_url);
  put_optional(j, "category", category);
  return j;
}

core::Result<SharedVoice> SharedVoice::decode(const core::json& v) {
  core::RecordReader r(v, "SharedVoice");
  SharedVoice out;
  r.field("voice_id", out.voice_id);
  r.field("public_owner_id", out.public_owner_id);
  r.field("name", out.name);
  r.field("gender", out.gender);
  r.field("age", out.age);
  r.field("language", out.language);
  r.field("accent", out.accent);
  r.field("description", out.description);
  r.field("use_case", out.use_case);
  r.field("category", out.category);
  r.field("preview_url", out.preview_url);
  return r.finish(std::move(out));
}

core::json SharedVoice::to_json() const {
  core::json j = core::json::object();
  j["voice_id"] = voice_id;
  // Unlike the other optional members, this key is always written, as null when absent. An empty
  // owner id stays an empty string, not null.
  j["public_owner_id"] = public_owner_id ? core::json(*public_owner_id) : core::json(nullptr);
  j["name"] = name;
  put_optional(j, "gender", gender);
  put_optional(j, "age", age);
  put_optional(j, "language", language);
  put_optional(j, "accent", accent);
  put_optional(j, "description", description);
  put_optional(j, "use_case", use_case);
  put_optional(j, "category", category);
  put_optional(j, "preview_url", preview_url);
  return j;
}

// The same texts as the Claude relay's: 401 is an expired session, anything else names the status.
std::string voice_proxy_error_message(uint16_t status, std::string_view body) {
  return core::claude_error_message(status, body);
}

// Parameters are added in the order page, page_size, search. For example, page 2 with page_size 30
// gives "/api/elevenlabs/shared-voices?page=2&page_size=30", and with no parameters there is no
// "?".
std::string shared_voices_url(std::optional<uint32_t> page, std::optional<uint32_t> page_size,
                              const std::optional<std::string>& search) {
  std::vector<std::string> params;
  if (page) params.push_back(fmt::format("page={}", *page));
  if (page_size) params.push_back(fmt::format("page_size={}", *page_size));
  // An empty search is dropped as if absent; a non-empty one is percent-encoded so its characters
  // cannot break the query.
  if (search && !search->empty()) params.push_back("search=" + core::percent_encode(*search));
  std::string path = "/api/elevenlabs/shared-voices";
  if (!params.empty()) path += "?" + fmt::format("{}", fmt::join(params, "&"));
  return core::backend_url(path);
}

core::Result<std::vector<VoiceInfo>> get_elevenlabs_voices(const std::string& session_token) {
  core::diag("[ElevenLabs] Fetching voice library from proxy...");
  QV_TRY(reply, get_voice_record<VoicesListResponse>(
                    core::backend_url("/api/elevenlabs/voices"), session_token,
                    {"[ElevenLabs] Voices response status: {}", "Failed to fetch voices", "Failed to parse voices response"}));
  core::diag("[ElevenLabs] Fetched {} voices", reply.voices.size());
  return std::move(reply.voices);
}

core::Result<VoiceInfo> get_elevenlabs_voice(const std::string& session_token, const std::string& voice_id) {
  // A refused id returns before any log line or request, and the error quotes the id exactly as
  // given.
  auto segment = core::path_segment(voice_id);
  // An id the client would fold into the path ("", ".", "..") would ask for another resource.
  if (!segment) return core::err(fmt::format("Failed to fetch voice: invalid voice id \"{}\"", voice_id));
  core::diag("[ElevenLabs] Fetching voice metadata for: {}", voice_id);
  // The checked segment from path_segment is appended, never the raw voice_id.
  QV_TRY(voice, get_voice_record<VoiceInfo>(core::backend_url("/api/elevenlabs/voices/" + *segment), session_token,
                                            {"[ElevenLabs] Voice metadata response status: {}", "Failed to fetch voice",
                                             "Failed to parse voice response"}));
  core::diag("[ElevenLabs] Fetched voice: {}", voice.name);
  return voice;
}

core::Result<std::vector<SharedVoice>> fetch_shared_voices(const std::string& auth_token, std::optional<uint32_t> page,
                                                          std::optional<uint32_t> page_size,
                                                          const std::optional<std::string>& search) {
  // The URL is built once, so the log line shows exactly the query that is sent.
  const std::string url = shared_voices_url(page, page_size, search);
  core::diag("[ElevenLabs] Fetching shared voices from: {}", url);
  QV_TRY(reply, get_voice_record<SharedVoicesResponse>(url, auth_token,
                                                       {"[ElevenLabs] Shared voices response status: {}",
                                                        "Failed to fetch shared voices",
                                                        "Failed to parse shared voices response"}));
  core::diag("[ElevenLabs] Fetched {} shared voices", reply.voices.size());
  // has_more is dropped here, so the caller gets this page's voices with no sign of whether more
  // pages follow.
  return std::move(reply.voices);
}

}  // namespace commands
