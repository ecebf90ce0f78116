#pragma once
// What the OAuth and Reporting commands share: the credential check, Google's token reply, the
// random hex text, and form bodies.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::youtube_oauth {

inline constexpr const char* kCredentialsMissing =
    "Google OAuth credentials not configured. Please add your Client ID and Client Secret in Settings > API Keys.";

struct OAuthCredentials {
  std::string client_id;
  std::string client_secret;
};

// Both present and not empty, or kCredentialsMissing.
core::Result<OAuthCredentials> require_oauth_credentials(const std::optional<std::string>& client_id,
                                                         const std::optional<std::string>& client_secret);

// Google's token-endpoint reply (code exchange and refresh), read strictly.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  int64_t expires_in = 0;
  std::optional<std::string> scope;
  std::optional<std::string> token_type;

  static core::Result<TokenResponse> decode(const core::json& v);
};

// A token endpoint's reply text with every secret the request carried (client secret, code, verifier,
// refresh token) blanked out in each form an echo may show it: as sent, form-encoded or JSON-escaped.
// An endpoint that reflects its request must not put them into an error text or a log line.
std::string without_sent_secrets(std::string text, std::initializer_list<std::string_view> sent_secrets);
// The short excerpt of a token endpoint's error body that error texts carry, secrets blanked out.
std::string token_reply_excerpt(std::string_view body, std::initializer_list<std::string_view> sent_secrets);

// One byte per step of [from, to) from a cryptographic generator, each in lower-case hex without a
// leading zero ("a" for 10, "1f" for 31), concatenated.
std::string random_hex_string(int from, int to);

}  // namespace commands::youtube_oauth
