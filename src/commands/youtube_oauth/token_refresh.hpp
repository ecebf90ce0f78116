#pragma once
// Access tokens from a refresh token, and which account and channel an access token belongs to.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>


#include "core/json.hpp"
#include "commands/youtube_oauth/oauth_common.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"

namespace commands::youtube_oauth {

struct OAuthTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  int64_t expires_at = 0;
  core::json to_json() const;
};

struct TokenVerification {
  std::optional<std::string> google_email, google_name, youtube_channel_id, youtube_channel_title, error;
  core::json to_json() const;
};

// The refresh grant with `client`; the reply's access token. Errors: "Token refresh failed: {}" (no
// reply: the client's text; refused: the refusal's `error` and `error_description` as a JSON object,
// or the status when it has neither), "Failed to parse token response: {}" (no value quoted).
core::Result<std::string> refresh_access_token(const core::HttpClient& client, const OAuthCredentials& credentials,
                                               const std::string& refresh_token);

// `now` is the moment whose whole Unix seconds the lifetime is added to.
core::Result<OAuthTokens> youtube_oauth_refresh(const std::string& refresh_token,
                                                const std::optional<std::string>& client_id,
                                                const std::optional<std::string>& client_secret,
                                                std::chrono::system_clock::time_point now);

TokenVerification youtube_verify_token(const std::string& access_token, const std::string& expected_channel_id);

}  // namespace commands::youtube_oauth
