#pragma once
// Voice lists of the ElevenLabs relay: the voices it offers, one of them by id, and a page of the shared
// voice library. Replies are read strictly; answers keep the members in the order declared here.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.hpp"

namespace commands {

struct VoiceInfo {
  std::string voice_id;
  std::string name;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<std::string> description;
  std::optional<std::string> preview_url;
  std::optional<std::string> category;

  static core::Result<VoiceInfo> decode(const core::json& v);
  core::json to_json() const;
};

struct SharedVoice {
  std::string voice_id;
  std::optional<std::string> public_owner_id;  // always answered, null when absent
  std::string name;
  std::optional<std::string> gender, age, language, accent, description, use_case, category, preview_url;

  static core::Result<SharedVoice> decode(const core::json& v);
  core::json to_json() const;
};

// The ElevenLabs relay's text for a status outside 200..299 (shared with line speech).
std::string voice_proxy_error_message(uint16_t status, std::string_view body);

// "{base}/api/elevenlabs/shared-voices" with "page", "page_size" and "search" as given.
std::string shared_voices_url(std::optional<uint32_t> page, std::optional<uint32_t> page_size,
                              const std::optional<std::string>& search);

core::Result<std::vector<VoiceInfo>> get_elevenlabs_voices(const std::string& session_token);
core::Result<VoiceInfo> get_elevenlabs_voice(const std::string& session_token, const std::string& voice_id);
core::Result<std::vector<SharedVoice>> fetch_shared_voices(const std::string& auth_token, std::optional<uint32_t> page,
                                                          std::optional<uint32_t> page_size,
                                                          const std::optional<std::string>& search);

}  // namespace commands
