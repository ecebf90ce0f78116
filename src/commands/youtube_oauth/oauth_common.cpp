#include "commands/youtube_oauth/oauth_common.hpp"

#include <fmt/format.h>

#include <sodium.h>

namespace commands::youtube_oauth {

core::Result<OAuthCredentials> require_oauth_credentials(const std::optional<std::string>& client_id,
                                                         const std::optional<std::string>& client_secret) {
  if (!client_id || client_id->empty() || !client_secret || client_secret->empty()) return core::err(kCredentialsMissing);
  return OAuthCredentials{*client_id, *client_secret};
}

core::Result<TokenResponse> TokenResponse::decode(const core::json& v) {
  core::RecordReader r(v, "TokenResponse");
  TokenResponse t;
  r.field("access_token", t.access_token);
  r.field("refresh_token", t.refresh_token);
  r.field("expires_in", t.expires_in);
  r.field("scope", t.scope);
  r.field("token_type", t.token_type);
  return r.finish(std::move(t));
}

std::string random_hex_string(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += fmt::format("{:x}", randombytes_uniform(256));
  return out;
}

}  // namespace commands::youtube_oauth
