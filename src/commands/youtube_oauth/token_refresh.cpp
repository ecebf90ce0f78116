/*
 * Trades a refresh token for a new access token at the token endpoint, and finds out which Google
 * account and YouTube channel an access token belongs to. request_refresh posts the refresh grant
 * and is shared by two callers. refresh_access_token keeps only the new access token.
 * youtube_oauth_refresh first resolves the client credentials and turns the token's lifetime into
 * an absolute expiry. youtube_verify_token reads the user info on a best-effort basis, then the
 * owned channels, and compares the first channel's id with the expected one; its failures are
 * written into the returned record's error field instead of failing a Result.
 */
#include "commands/youtube_oauth/token_refresh.hpp"

#include <fmt/format.h>

#include "commands/youtube_oauth/google_endpoints.hpp"
#include "core/json_answer.hpp"
#include "core/http_reason.hpp"
#include "core/strict_json.hpp"
#include "core/url.hpp"

namespace commands::youtube_oauth {

namespace {
// Posts client id, client secret, refresh token and grant_type=refresh_token as a form-encoded
// body.
core::Result<TokenResponse> request_refresh(const core::HttpClient& client, const OAuthCredentials& c,
                                            const std::string& refresh_token) {
  core::HttpRequest req;
  req.method = "POST";
  req.url = token_endpoint();
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = core::form_urlencode({{"client_id", c.client_id},
                                   {"client_secret", c.client_secret},
                                   {"refresh_token", refresh_token},
                                   {"grant_type", "refresh_token"}});
  req.follow_redirects = false;  // the body holds secrets: it goes to this endpoint or nowhere
  // A request that gets no reply fails with the client's text under "Token refresh failed".
  QV_TRY(sent, client.send(req).context("Token refresh failed"));
  if (sent.status < 200 || sent.status > 299) {
    auto refusal = read_token_refusal(sent.body, {c.client_secret, refresh_token});
    // When the refusal body cannot be read, or has neither error nor error_description, only the
    // HTTP status text is reported.
    if (!refusal || (!refusal->error && !refusal->description))
      return core::err("Token refresh failed: " + core::http_status_text(sent.status));
    return core::err("Token refresh failed: " + refusal->to_json_text());
  }
  // A 2xx body that does not decode as a token response fails under "Failed to parse token
  // response".
  return decode_token_response(sent.body).context("Failed to parse token response");
}

struct UserInfo {
  std::optional<std::string> email, name;
  static core::Result<UserInfo> decode(const core::json& v) {
    core::RecordReader r(v, "UserInfo");
    UserInfo u;
    r.field("email", u.email);
    r.field("name", u.name);
    return r.finish(std::move(u));
  }
};

struct SnippetSimple {
  std::optional<std::string> title;
  static core::Result<SnippetSimple> decode(const core::json& v) {
    core::RecordReader r(v, "SnippetSimple");
    SnippetSimple s;
    r.field("title", s.title);
    return r.finish(std::move(s));
  }
};

// The id is plain text and the snippet is optional, so a channel without a snippet still yields an
// id.
struct ChannelItemSimple {
  std::string id;
  std::optional<SnippetSimple> snippet;
  static core::Result<ChannelItemSimple> decode(const core::json& v) {
    core::RecordReader r(v, "ChannelItemSimple");
    ChannelItemSimple c;
    r.field("id", c.id);
    r.field("snippet", c.snippet);
    return r.finish(std::move(c));
  }
};

struct ChannelsResponse {
  std::optional<std::vector<ChannelItemSimple>> items;
  static core::Result<ChannelsResponse> decode(const core::json& v) {
    core::RecordReader r(v, "ChannelsResponse");
    ChannelsResponse c;
    r.field("items", c.items);
    return r.finish(std::move(c));
  }
};

}  // namespace

core::json OAuthTokens::to_json() const {
  // An absent refresh token is written as JSON null.
  return {{"access_token", access_token}, {"refresh_token", core::value_or_null(refresh_token)}, {"expires_at", expires_at}};
}

core::json TokenVerification::to_json() const {
  return {{"google_email", core::value_or_null(google_email)},
          {"google_name", core::value_or_null(google_name)},
          {"youtube_channel_id", core::value_or_null(youtube_channel_id)},
          {"youtube_channel_title", core::value_or_null(youtube_channel_title)},
          {"error", core::value_or_null(error)}};
}

core::Result<std::string> refresh_access_token(const core::HttpClient& client, const OAuthCredentials& credentials,
                                               const std::string& refresh_token) {
  QV_TRY(tokens, request_refresh(client, credentials, refresh_token));
  // Only the access token is kept; the lifetime and any other reply fields are dropped.
  return std::move(tokens.access_token);
}

core::Result<OAuthTokens> youtube_oauth_refresh(const std::string& refresh_token,
                                                const std::optional<std::string>& client_id,
                                                const std::optional<std::string>& client_secret,
                                                std::chrono::system_clock::time_point now) {
  // Credentials are resolved before any request, so missing ones fail without network traffic.
  QV_TRY(creds, require_oauth_credentials(client_id, client_secret));
  QV_TRY(tokens, request_refresh(core::http_client(), creds, refresh_token));
  // Whole seconds: the fraction of the current second is dropped before the lifetime is added.
  int64_t seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // The refresh token in the result is the one passed in, not one from the reply. For example, now
  // at 1700000000.7 s and expires_in 3599 give expires_at 1700003599.
  return OAuthTokens{std::move(tokens.access_token), refresh_token, seconds + tokens.expires_in};
}

TokenVerification youtube_verify_token(const std::string& access_token, const std::string& expected_channel_id) {
  TokenVerification out;
  const auto& client = core::http_client();
  // User info is best-effort: a failed request, a non-2xx status or an unreadable body leaves
  // email and name empty and sets no error.
  if (auto info = client.send(google_api_get(GoogleApi::UserInfo, "/oauth2/v2/userinfo", {}, access_token));
      info.ok() && info->status >= 200 && info->status <= 299) {
    if (auto user = core::decode_json_strict<UserInfo>(info->body); user.ok()) {
      out.google_email = user->email;
      out.google_name = user->name;
    }
  }
  auto sent = client.send(
      google_api_get(GoogleApi::Data, "/youtube/v3/channels", {{"part", "snippet,statistics"}, {"mine", "true"}}, access_token));
  // A request that gets no reply is recorded as the error, and the record is returned as it
  // stands.
  if (!sent.ok()) {
    out.error = "Failed to verify channel: " + sent.error();
    return out;
  }
  // A refusal is a failed verification, never a quiet success.
  if (sent->status < 200 || sent->status > 299) {
    out.error = "Failed to verify channel: " + core::http_status_text(sent->status);
    return out;
  }
  auto channels = core::decode_json_strict<ChannelsResponse>(sent->body);
  // An answer that cannot be read (an HTML page, garbage) is a failure too: no channel is known.
  if (!channels.ok()) {
    out.error = "Failed to parse channel response: " + channels.error();
    return out;
  }
  // A reply with no items, or an empty list, returns the record with no channel and no error.
  if (!channels->items || channels->items->empty()) return out;
  // Only the first listed channel is reported and compared.
  const auto& first = channels->items->front();
  out.youtube_channel_id = first.id;
  if (first.snippet) out.youtube_channel_title = first.snippet->title;
  // On a mismatch, the channel id and title found are still filled in next to the error.
  if (first.id != expected_channel_id)
    out.error = fmt::format("TOKEN MISMATCH! Token returns channel {} but expected {}", first.id, expected_channel_id);
  return out;
}

}  // namespace commands::youtube_oauth
