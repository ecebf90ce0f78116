/*
 * Drives the Google OAuth connect flow with PKCE and a loopback redirect. A start checks the
 * client id, draws a random state and verifier, and opens the loopback listener with them. It then
 * builds the consent address from the listener's redirect URI: the desktop variant also opens that
 * address in the browser, while the QR variant only returns it. The exchange posts the pasted
 * code, with the still-open listener's redirect URI and verifier, to the token endpoint. It turns
 * a refusal into a readable message and returns the refresh token; cancel and a successful
 * exchange close the listener.
 */
#include "commands/youtube_oauth/oauth_flow.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "commands/youtube_oauth/google_endpoints.hpp"
#include "commands/youtube_oauth/loopback_listener.hpp"
#include "commands/youtube_oauth/oauth_common.hpp"
#include "core/base64.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/open_external.hpp"
#include "core/strict_json.hpp"
#include "core/unicode_text.hpp"
#include "core/url.hpp"

namespace commands::youtube_oauth {

namespace {
constexpr const char* kExpiredCode =
    "The authorization code has expired or was already used. Please try again with a new code.";

struct StartedFlow {
  std::string address;
};

// Builds the address and opens the listener it redirects to (the client id is checked first).
core::Result<StartedFlow> start_flow(const std::optional<std::string>& client_id) {
  if (!client_id || client_id->empty()) return core::err(kCredentialsMissing);
  // These are 16 random bytes, each written as one or two hex digits without a leading zero, so
  // the state is 16 to 32 characters long. The listener accepts only this exact value.
  std::string state = random_hex_string(0, 16);
  std::string verifier = new_pkce_verifier();
  // Opening closes any earlier listener, so a code from an earlier start can no longer be
  // exchanged: its redirect and verifier are gone.
  QV_TRY(redirect, open_loopback_listener(state, verifier));
  // Only the hashed challenge leaves with the address; the verifier stays with the listener until
  // the exchange sends it.
  return StartedFlow{build_consent_address({*client_id, redirect.redirect_uri, state, pkce_challenge(verifier)})};
}

// Three known OAuth error codes get fixed advice. Any other error shows the refusal's description
// as the whole message.
std::string error_message(const std::string& error, const std::string& description) {
  if (error == "redirect_uri_mismatch")
    return "Redirect URI mismatch. Please add 'http://127.0.0.1' as an authorized redirect URI in Google Cloud "
           "Console.";
  if (error == "invalid_client") return "Invalid OAuth credentials. Please check your Client ID and Secret in Settings.";
  if (error == "invalid_grant") return kExpiredCode;
  return description;
}
}  // namespace

std::string consent_scope_list() {
  // The four scopes are joined by single spaces, which build_consent_address then percent-encodes
  // with the rest of the list.
  return google_scope("yt-analytics.readonly") + " " + google_scope("yt-analytics-monetary.readonly") + " " +
         google_scope("youtube.readonly") + " " + google_scope("youtube");
}

std::string build_consent_address(const ConsentRequest& r) {
  // Client id, redirect URI and scope list are percent-encoded. The state (hex) and the
  // code_challenge (base64url) go in as they are.
  return fmt::format(
      "{}?client_id={}&redirect_uri={}&response_type=code&scope={}&access_type=offline&prompt=select_account+consent"
      "&state={}&code_challenge={}&code_challenge_method=S256",
      consent_endpoint(), core::percent_encode(r.client_id), core::percent_encode(r.redirect_uri),
      core::percent_encode(consent_scope_list()), r.state, r.code_challenge);
}

std::string pkce_challenge(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The challenge is the base64url of the 32-byte SHA-256 digest of the verifier, which matches
  // code_challenge_method=S256.
  return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string new_pkce_verifier() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The verifier is 32 random bytes in base64url; the same string is later sent as code_verifier.
  return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string clean_authorization_code(const std::string& raw) {
  std::string out;
  // Trims surrounding white space and also drops line breaks inside, so "  ab\r\ncd \n" becomes
  // "abcd".
  for (char c : core::trim_white_space(raw))
    if (c != '\n' && c != '\r') out += c;
  return out;
}

core::Result<QrAuthStart> youtube_oauth_qr_start(const std::optional<std::string>& client_id) {
  QV_TRY(flow, start_flow(client_id));
  core::diag("[YouTube OAuth QR] Starting QR OAuth flow with loopback redirect");
  core::diag("[YouTube OAuth QR] Auth URL: {}", flow.address.substr(0, 200));
  return QrAuthStart{flow.address};
}

core::Result<std::string> youtube_oauth_start(const std::optional<std::string>& client_id) {
  QV_TRY(flow, start_flow(client_id));
  core::diag("[YouTube OAuth] Starting OAuth flow with loopback redirect");
  core::diag("[YouTube OAuth] Auth URL: {}", flow.address.substr(0, 200));
  // If the browser fails to open, the call fails, but the listener stays open until a later start,
  // a cancel or the end of its lifetime.
  QV_TRY_VOID(core::open_with_default_handler(flow.address).context("Failed to open browser"));
  return flow.address;
}

void youtube_oauth_qr_cancel() {
  // Without an id, this closes whichever listener is open and returns without waiting for it to
  // stop.
  close_loopback_listener();
  core::diag("[YouTube OAuth QR] OAuth flow cancelled by user");
}

core::Result<std::string> youtube_oauth_qr_exchange(const std::string& auth_code,
                                                    const std::optional<std::string>& client_id,
                                                    const std::optional<std::string>& client_secret) {
  // Credentials are checked before the code, so missing credentials are reported even for an empty
  // code.
  QV_TRY(creds, require_oauth_credentials(client_id, client_secret));
  std::string code = clean_authorization_code(auth_code);
  core::diag("[YouTube OAuth QR] Raw code length: {}", code.size());
  if (code.empty()) {
    core::diag("[YouTube OAuth QR] ERROR: Authorization code is empty!");
    return core::err("Authorization code is empty");
  }
  // The code is bound to the redirect and verifier of the flow that is still open.
  auto pending = pending_loopback_redirect();
  // With no open listener (never started, cancelled, replaced, or past its lifetime), no verifier
  // exists for the code, so it is reported as expired.
  if (!pending) {
    core::diag("[YouTube OAuth QR] ERROR: No connect flow is waiting for a code");
    return core::err(kExpiredCode);
  }
  const std::string endpoint = token_endpoint();
  core::diag("[YouTube OAuth QR] Making POST request to {}", endpoint);
  core::diag("[YouTube OAuth QR] redirect_uri: {}", pending->redirect_uri);
  core::HttpRequest req;
  req.method = "POST";
  req.url = endpoint;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The redirect_uri sent here has to match the one in the consent address, which is why it comes
  // from the pending listener.
  req.body = core::form_urlencode({{"client_id", creds.client_id},
                                   {"client_secret", creds.client_secret},
                                   {"code", code},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", pending->redirect_uri},
                                   {"code_verifier", pending->code_verifier}});
  req.follow_redirects = false;  // the body holds secrets: it goes to this endpoint or nowhere
  auto sent = core::http_client().send(req);
  if (!sent.ok()) {
    core::diag("[YouTube OAuth QR] Network error: {}", sent.error());
    return core::err("Network error: " + sent.error());
  }
  const auto& res = sent.value();
  core::diag("[YouTube OAuth QR] Response status: {}", core::http_status_text(res.status));
  // Any status outside 200 to 299 counts as a refusal. For example, a 400 with
  // {"error":"invalid_grant"} becomes kExpiredCode.
  if (res.status < 200 || res.status > 299) {
    // The secrets just sent are passed along so that an echo of them is blanked in the quoted
    // fields. A body that is not JSON yields only the status.
    auto refusal = read_token_refusal(res.body, {creds.client_secret, code, pending->code_verifier});
    if (!refusal) return core::err(fmt::format("Token exchange failed ({})", core::http_status_text(res.status)));
    std::string error = refusal->error.value_or("unknown"), description = refusal->description.value_or("");
    core::diag("[YouTube OAuth QR] Error: {} - {}", error, description);
    return core::err(error_message(error, description));
  }
  auto tokens = decode_token_response(res.body);
  if (!tokens.ok()) {
    core::diag("[YouTube OAuth QR] Failed to parse response: {}", tokens.error());
    return core::err("Failed to parse token response: " + tokens.error());
  }
  // A reply with only an access token is a failure; the listener then stays open.
  if (!tokens->refresh_token) return core::err("No refresh token received. Please try again.");
  // Closes only the listener this exchange used. A listener opened by a newer start in the
  // meantime stays open.
  close_loopback_listener(pending->id);
  return *tokens->refresh_token;
}

}  // namespace commands::youtube_oauth
