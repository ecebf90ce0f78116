#include "commands/youtube_oauth/oauth_common.hpp"

#include <fmt/format.h>

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/strict_json.hpp"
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

namespace {
constexpr std::string_view kHidden = "[hidden]";

// The text with each secret replaced where it stands as sent, form-encoded or JSON-escaped.
std::string without_sent_secrets(std::string text, SentSecrets sent_secrets) {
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decoded character as the comparison below sees it: only ASCII letters and digits count there.
char as_ascii(unsigned long cp) { return cp < 0x80 ? static_cast<char>(cp) : ' '; }

// Character references undone: "&#47;" and "&#x2F;" become their character; a named one ("&sol;",
// "&amp;") is dropped, since it stands for a sign the comparison below skips anyway.
std::string references_undone(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t end = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 12) {
      out += s[i];
      continue;
    }
    std::string_view name = s.substr(i + 1, end - i - 1);
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string_view digits = name.substr(hex ? 2 : 1);
      unsigned long cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      if (!ok) {
        out += s[i];
        continue;
      }
      out += as_ascii(cp);
    } else if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      out += s[i];
      continue;
    }
    i = end;
  }
  return out;
}

// Backslash escapes undone: "\u002F", "\x2F" and a backslash before any other sign ("\/").
std::string escapes_undone(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char kind = s[i + 1];
    size_t digits = kind == 'u' || kind == 'U' ? 4 : kind == 'x' || kind == 'X' ? 2 : 0;
    unsigned long cp = 0;
    bool ok = digits > 0 && i + 1 + digits < s.size();
    for (size_t k = 0; ok && k < digits; ++k) {
      int d = hex_value(s[i + 2 + k]);
      if (d < 0) ok = false;
      else cp = cp * 16 + static_cast<unsigned long>(d);
    }
    if (ok) {
      out += as_ascii(cp);
      i += 1 + digits;
    } else {
      out += kind;
      ++i;
    }
  }
  return out;
}

// Every run of base64 signs (either alphabet) decoded from each of its first four places, so a secret
// encoded inside a longer text is found wherever it starts.
std::string base64_undone(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t end = i;
    while (end < s.size() && value(s[end]) >= 0) ++end;
    for (size_t from = i; end - i >= 8 && from < i + 4; ++from) {
      unsigned bits = 0;
      int held = 0;
      for (size_t k = from; k < end; ++k) {
        bits = (bits << 6) | static_cast<unsigned>(value(s[k]));
        held += 6;
        if (held >= 8) {
          held -= 8;
          out += static_cast<char>((bits >> held) & 0xFF);
        }
      }
      out += '\n';
    }
    i = end == i ? i + 1 : end;
  }
  return out;
}

// Letters (in one case) and digits only: how a secret is recognised whatever became of its signs.
std::string skeleton(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether a secret shows in the text in some form: the text and what undoing up to three layers of
// encoding makes of it are compared with each secret by their letters and digits.
bool shows_secret(const std::string& text, SentSecrets sent_secrets) {
  std::vector<std::string> views{text}, layer{text};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const auto& v : layer)
      for (std::string undone : {core::percent_decode(v), references_undone(v), escapes_undone(v), base64_undone(v)})
        if (!undone.empty() && undone != v) next.push_back(std::move(undone));
    views.insert(views.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  for (std::string_view secret : sent_secrets) {
    std::string wanted = skeleton(secret);
    if (wanted.empty()) continue;
    for (const auto& v : views)
      if (skeleton(v).find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::string quoted_field(const std::string& text, SentSecrets sent_secrets) {
  constexpr size_t kShownChars = 500;
  std::string masked = without_sent_secrets(text, sent_secrets);
  // Looked at a little past the excerpt, so that a secret the excerpt would cut in two is found whole
  // (the widest form above takes 16 characters per byte).
  size_t longest = 0;
  for (std::string_view secret : sent_secrets) longest = std::max(longest, secret.size());
  if (shows_secret(core::body_excerpt(masked, kShownChars + 16 * longest), sent_secrets)) return std::string(kHidden);
  return core::body_excerpt(masked, kShownChars);
}
}  // namespace

core::Result<TokenResponse> decode_token_response(std::string_view body) {
  core::ValuesWithheld withheld;
  return core::decode_json_strict<TokenResponse>(body);
}

std::string TokenRefusal::to_json_text() const {
  core::json out = core::json::object();
  if (error) out["error"] = *error;
  if (description) out["error_description"] = *description;
  return out.dump(-1, ' ', false, core::json::error_handler_t::replace);
}

std::optional<TokenRefusal> read_token_refusal(std::string_view body, SentSecrets sent_secrets) {
  auto parsed = core::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  TokenRefusal out;
  if (!parsed.is_object()) return out;
  if (auto e = parsed.find("error"); e != parsed.end() && e->is_string())
    out.error = quoted_field(e->get<std::string>(), sent_secrets);
  if (auto d = parsed.find("error_description"); d != parsed.end() && d->is_string())
    out.description = quoted_field(d->get<std::string>(), sent_secrets);
  return out;
}

std::string random_hex_string(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += fmt::format("{:x}", randombytes_uniform(256));
  return out;
}

}  // namespace commands::youtube_oauth
