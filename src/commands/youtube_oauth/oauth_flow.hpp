#pragma once
// The connect flow: the consent address (loopback redirect with PKCE S256), the two start commands,
// cancel, and the exchange of the pasted code for a refresh token.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace commands::youtube_oauth {

struct ConsentRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string state;
  std::string code_challenge;
};

// The four scope URLs joined by blanks (205 characters).
std::string consent_scope_list();
std::string build_consent_address(const ConsentRequest& request);
// BASE64URL(SHA-256(verifier)) without padding.
std::string pkce_challenge(const std::string& verifier);
// 32 random bytes, base64url: 43 characters of the unreserved set.
std::string new_pkce_verifier();

// The pasted code: Unicode white space trimmed at both ends, then every LF and CR removed.
std::string clean_authorization_code(const std::string& raw);

struct QrAuthStart {
  std::string auth_url;
  core::json to_json() const { return {{"auth_url", auth_url}}; }
};

core::Result<QrAuthStart> youtube_oauth_qr_start(const std::optional<std::string>& client_id);
core::Result<std::string> youtube_oauth_start(const std::optional<std::string>& client_id);
void youtube_oauth_qr_cancel();
core::Result<std::string> youtube_oauth_qr_exchange(const std::string& auth_code,
                                                    const std::optional<std::string>& client_id,
                                                    const std::optional<std::string>& client_secret);

}  // namespace commands::youtube_oauth
