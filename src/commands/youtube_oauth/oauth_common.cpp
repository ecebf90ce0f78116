#include "commands/youtube_oauth/oauth_common.hpp"

#include <fmt/format.h>

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/url.hpp"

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

std::string without_sent_secrets(std::string text, std::initializer_list<std::string_view> sent_secrets) {
  constexpr std::string_view kHidden = "[hidden]";
  std::vector<std::string> forms;
  for (std::string_view secret : sent_secrets) {
    if (secret.empty()) continue;
    std::string json_form =
        core::json(std::string(secret)).dump(-1, ' ', false, core::json::error_handler_t::replace);
    json_form = json_form.substr(1, json_form.size() - 2);
    std::string slashes_escaped;
    for (char c : json_form) slashes_escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    forms.insert(forms.end(), {std::string(secret), core::form_encode(secret), core::percent_encode(secret),
                               std::move(json_form), std::move(slashes_escaped)});
  }
  // Longest first, so a form that holds a shorter one is hidden whole.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& form : forms)
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + kHidden.size()))
      text.replace(at, form.size(), kHidden);
  return text;
}

std::string token_reply_excerpt(std::string_view body, std::initializer_list<std::string_view> sent_secrets) {
  return core::body_excerpt(without_sent_secrets(std::string(body), sent_secrets));
}

std::string random_hex_string(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += fmt::format("{:x}", randombytes_uniform(256));
  return out;
}

}  // namespace commands::youtube_oauth
