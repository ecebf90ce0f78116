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

// The request's secrets (client secret, code, verifier, refresh token). An endpoint may reflect its
// request into its answer, in any form: nothing of an answer reaches an error text or a log line but
// the two documented fields of a refusal, and no decode error quotes a value.
using SentSecrets = std::initializer_list<std::string_view>;

// A token endpoint's answer read strictly; an error names the field and the kind expected, never a
// value of the answer.
core::Result<TokenResponse> decode_token_response(std::string_view body);

// A token endpoint's JSON refusal: its `error` and `error_description` (each only when it is text),
// as error texts quote them: short, every secret blanked out in the forms an echo shows it plainly
// (as sent, form-encoded, JSON-escaped), and "[hidden]" whole when one still shows in another form
// (other percent-encodings, character references, escapes, base64).
struct TokenRefusal {
  std::optional<std::string> error;
  std::optional<std::string> description;
  // {"error":...,"error_description":...} with the fields present.
  std::string to_json_text() const;
};
// Nothing when the answer is not JSON.
std::optional<TokenRefusal> read_token_refusal(std::string_view body, SentSecrets sent_secrets);

// One byte per step of [from, to) from a cryptographic generator, each in lower-case hex without a
// leading zero ("a" for 10, "1f" for 31), concatenated.
std::string random_hex_string(int from, int to);

}  // namespace commands::youtube_oauth
