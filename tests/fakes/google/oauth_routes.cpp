// OAuth 2.0: the consent page, the token endpoint (authorization-code and refresh grants, PKCE S256)
// and the user-info endpoint.
#include <sodium.h>

#include "core/base64.hpp"
#include "google/google_fake.hpp"

namespace fakes::google {

namespace {
void reply_oauth_error(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  reply_json(res, {{"error", error}, {"error_description", description}}, status);
}

std::string s256(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string query_value(const std::string& v) { return httplib::detail::encode_query_param(v); }

// Google lets a desktop client redirect to any port of the loopback address.
bool loopback_redirect(const std::string& uri) {
  return uri.rfind("http://127.0.0.1:", 0) == 0 || uri.rfind("http://localhost:", 0) == 0;
}

// The lock covers the codes map and new_id, which token also uses; the client is checked before
// the redirect, so an unknown client gets a 401 page even when its redirect_uri is fine.
void consent(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  std::string redirect = req.get_param_value("redirect_uri");
  if (req.get_param_value("client_id") != state.client_id) {
    res.status = 401;
    res.set_content("<html><body><h1>Error 401: invalid_client</h1><p>The OAuth client was not found.</p></body></html>",
                    "text/html; charset=utf-8");
    return;
  }
  if (!loopback_redirect(redirect)) {
    res.status = 400;
    res.set_content("<html><body><h1>Error 400: redirect_uri_mismatch</h1></body></html>", "text/html; charset=utf-8");
    return;
  }
  std::string state_param = req.get_param_value("state");
  std::string target = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
  // While consent_error is set, no code is issued and the client gets only the error and its own
  // state back.
  if (!state.consent_error.empty()) {
    target += "error=" + query_value(state.consent_error) + "&state=" + query_value(state_param);
  } else {
    std::string code = state.new_id("4/0Afake-code-");
    // Everything the exchange will check is stored under the new code; a request without
    // code_challenge stores an empty one, which makes token skip PKCE.
    state.codes[code] = {state.consent_account,
                         req.get_param_value("client_id"),
                         redirect,
                         req.get_param_value("code_challenge"),
                         req.get_param_value("code_challenge_method"),
                         req.get_param_value("scope")};
    // Each value is percent-encoded, so a scope list with spaces or a state holding '&' still
    // reaches the client whole.
    target += "state=" + query_value(state_param) + "&code=" + query_value(code) +
              "&scope=" + query_value(req.get_param_value("scope"));
  }
  res.status = 302;
  res.set_header("Location", target);
}

// Both grants need the configured client id and secret, read from the request parameters; a
// mismatch in either is a 401 before grant_type is looked at.
void token(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  if (req.get_param_value("client_id") != state.client_id ||
      req.get_param_value("client_secret") != state.client_secret)
    return reply_oauth_error(res, 401, "invalid_client", "The OAuth client was not found.");
  std::string grant = req.get_param_value("grant_type");
  // The refresh token is kept and may be used again, the reply carries no new refresh token, and
  // its scope is a fixed value rather than the scope of the original code.
  if (grant == "refresh_token") {
    auto it = state.refresh_tokens.find(req.get_param_value("refresh_token"));
    if (it == state.refresh_tokens.end())
      return reply_oauth_error(res, 400, "invalid_grant", "Token has been expired or revoked.");
    reply_json(res, {{"access_token", state.issue_access_token(it->second)},
                     {"expires_in", state.expires_in},
                     {"scope", "https://www.googleapis.com/auth/youtube.readonly"},
                     {"token_type", "Bearer"}});
    return;
  }
  if (grant != "authorization_code")
    return reply_oauth_error(res, 400, "unsupported_grant_type", "Invalid grant_type: " + grant);
  auto it = state.codes.find(req.get_param_value("code"));
  if (it == state.codes.end()) return reply_oauth_error(res, 400, "invalid_grant", "Malformed auth code.");
  // Copied before the erase, which would leave the iterator dangling.
  IssuedCode code = it->second;
  state.codes.erase(it);  // a code is spent by its first exchange, right or wrong
  if (req.get_param_value("redirect_uri") != code.redirect_uri)
    return reply_oauth_error(res, 400, "redirect_uri_mismatch", "Bad Request");
  // PKCE applies only when consent got a challenge; a method other than "S256", such as "plain",
  // fails even with the right verifier.
  if (!code.code_challenge.empty()) {
    std::string verifier = req.get_param_value("code_verifier");
    if (verifier.empty()) return reply_oauth_error(res, 400, "invalid_grant", "Missing code verifier.");
    if (code.code_challenge_method != "S256" || s256(verifier) != code.code_challenge)
      return reply_oauth_error(res, 400, "invalid_grant", "Invalid code verifier.");
  }
  // Each successful code exchange issues a fresh refresh token next to the access token.
  reply_json(res, {{"access_token", state.issue_access_token(code.account)},
                   {"expires_in", state.expires_in},
                   {"refresh_token", state.issue_refresh_token(code.account)},
                   {"scope", code.scope},
                   {"token_type", "Bearer"}});
}

void userinfo(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  // The id is the same for every account; only email and name come from the token's account.
  reply_json(res, {{"id", "1000000000000000000001"},
                   {"email", a->email},
                   {"verified_email", true},
                   {"name", a->name},
                   {"picture", "https://lh3.googleusercontent.com/a/fake"}});
}
}  // namespace

// Each handler holds state by reference, so the state must outlive the server.
void install_oauth_routes(FakeServer& server, GoogleState& state) {
  auto& http = server.http();
  http.Get("/o/oauth2/v2/auth", [&state](const httplib::Request& q, httplib::Response& r) { consent(state, q, r); });
  http.Post("/token", [&state](const httplib::Request& q, httplib::Response& r) { token(state, q, r); });
  http.Get("/oauth2/v2/userinfo", [&state](const httplib::Request& q, httplib::Response& r) { userinfo(state, q, r); });
}

}  // namespace fakes::google
