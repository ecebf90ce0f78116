// A token endpoint that reflects its request's secrets back, in the forms an echo takes, and in every
// place of its answer: neither the error text nor the log line holds a secret in any of those forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/youtube_oauth/loopback_listener.hpp"
#include "commands/youtube_oauth/oauth_flow.hpp"
#include "commands/youtube_oauth/token_refresh.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/url.hpp"
#include "cpp/commands/google_fake_env.hpp"

using namespace commands::youtube_oauth;
using core::json;
using testsupport::GoogleFakeEnv;

namespace {
using Transform = std::function<std::string(const std::string&)>;

// Formats every byte through `pattern`; with `signs_only`, letters and digits stay as they are and
// only other bytes are encoded. For example, "a/" with "%{:02x}" gives "%61%2f", or "a%2f" with
// `signs_only`.
std::string each_byte(const std::string& s, const char* pattern, bool signs_only = false) {
  std::string out;
  for (unsigned char c : s) {
    if (signs_only && std::isalnum(c)) out += static_cast<char>(c);
    else out += fmt::format(fmt::runtime(pattern), static_cast<unsigned>(c));
  }
  return out;
}

std::string lower(std::string s) {
  // Casts to unsigned char before `tolower`, because passing a negative char would be undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Replaces only these seven signs with their HTML entity names and leaves all other characters as
// they are, so "1//0g" becomes "1&sol;&sol;0g".
std::string named_references(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '/': out += "&sol;"; break;
      case '-': out += "&hyphen;"; break;
      case '_': out += "&lowbar;"; break;
      case '.': out += "&period;"; break;
      case '&': out += "&amp;"; break;
      case '=': out += "&equals;"; break;
      case '%': out += "&percnt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The forms an endpoint may show a value of its request in.
const std::vector<std::pair<const char*, Transform>>& forms() {
  // Built once and kept for the program's life. It holds twenty forms, and their order matters
  // because the refusal cases pick forms by index (0 is raw, 16 is base64).
  static const std::vector<std::pair<const char*, Transform>> all = {
      {"raw", [](const std::string& s) { return s; }},
      {"percent, upper case", [](const std::string& s) { return core::percent_encode(s); }},
      {"percent, lower case", [](const std::string& s) { return lower(core::percent_encode(s)); }},
      {"percent, every byte", [](const std::string& s) { return each_byte(s, "%{:02x}"); }},
      {"double percent, upper case", [](const std::string& s) { return core::percent_encode(core::percent_encode(s)); }},
      {"double percent, lower case", [](const std::string& s) { return lower(core::percent_encode(core::percent_encode(s))); }},
      {"form-encoded", [](const std::string& s) { return core::form_encode(s); }},
      {"JSON, slashes escaped", [](const std::string& s) {
         std::string out;
         // JSON's optional `\/` escape, which changes only the slashes in the secrets.
         for (char c : s) out += c == '/' ? std::string("\\/") : std::string(1, c);
         return out;
       }},
      {"\\u escapes", [](const std::string& s) { return each_byte(s, "\\u{:04x}"); }},
      {"\\u escapes, upper case", [](const std::string& s) { return each_byte(s, "\\u{:04X}"); }},
      {"\\u escapes of signs", [](const std::string& s) { return each_byte(s, "\\u{:04x}", true); }},
      {"\\x escapes", [](const std::string& s) { return each_byte(s, "\\x{:02x}"); }},
      {"HTML named references", named_references},
      {"HTML decimal references", [](const std::string& s) { return each_byte(s, "&#{};"); }},
      {"HTML hex references", [](const std::string& s) { return each_byte(s, "&#x{:x};"); }},
      {"HTML hex references of signs", [](const std::string& s) { return each_byte(s, "&#x{:02X};", true); }},
      {"base64", [](const std::string& s) { return core::base64_encode(s); }},
      {"base64url", [](const std::string& s) { return core::base64url_encode(s); }},
      {"base64 of percent-encoded", [](const std::string& s) { return core::base64_encode(core::percent_encode(s)); }},
      {"upper case", [](const std::string& s) {
         std::string out = s;
         for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return out;
       }},
  };
  return all;
}

// Where in its answer the endpoint puts the reflection `r`; an empty status keeps 400.
struct Place {
  // Names the place in failure messages.
  const char* what;
  // The HTTP status of the scripted reply; a 200 place makes the client parse a malformed success.
  int status;
  // Builds the whole reply body around the reflection text.
  std::function<std::string(const std::string&)> body;
  const char* content_type;
};

const std::vector<Place>& places() {
  // Nine places, indexed by the refusal cases: 0 is the HTML page, 2 is error_description, and 5
  // to 8 are the malformed 200s.
  static const std::vector<Place> all = {
      {"HTML page", 400, [](const std::string& r) { return "<html><body><p>You sent: " + r + "</p></body></html>"; },
       "text/html"},
      {"plain text", 400, [](const std::string& r) { return "Bad request: " + r; }, "text/plain"},
      {"error_description", 400,
       [](const std::string& r) { return json{{"error", "invalid_request"}, {"error_description", "Bad value: " + r}}.dump(); },
       "application/json"},
      {"error", 400, [](const std::string& r) { return json{{"error", r}}.dump(); }, "application/json"},
      {"error_description of the wrong type", 400,
       [](const std::string& r) { return json{{"error", "invalid_request"}, {"error_description", {{"echo", r}}}}.dump(); },
       "application/json"},
      {"field of the wrong type in a 200", 200,
       [](const std::string& r) { return json{{"access_token", "a"}, {"expires_in", r}, {"refresh_token", "rt"}}.dump(); },
       "application/json"},
      {"record of the wrong type in a 200", 200, [](const std::string& r) { return json(r).dump(); }, "application/json"},
      {"a 200 that is not JSON", 200, [](const std::string& r) { return "tokens: " + r; }, "text/plain"},
      {"a field named twice in a 200", 200,
       [](const std::string& r) { return R"({")" + r + R"(":1,")" + r + R"(":2})"; }, "application/json"},
  };
  return all;
}

// A reply that reflects the named form values of the request (those the test names as secrets), each
// in `form`, and the whole request in the same form, at `place`.
fakes::ScriptedReply reflecting(const Place& place, const Transform& form, std::vector<std::string> names) {
  // The body is left empty here because `reflect` builds it from each incoming request.
  auto r = testsupport::reply("POST", "/token", place.status, "", place.content_type);
  // `place` is captured by reference and points into the static vector from `places()`; `form` and
  // `names` are copied into the closure.
  r.reflect = [&place, form, names](const httplib::Request& req) {
    std::string shown;
    // Each named value goes through `form` and is followed by a space, and then the whole raw
    // request body goes through the same form. With the raw form this gives "<secret> <token>
    // client_id=...".
    for (const auto& name : names) shown += form(req.get_param_value(name)) + " ";
    return place.body(shown + form(req.body));
  };
  return r;
}

// Whether `text` holds a secret in one of the forms.
std::string leaked(const std::string& text, const std::vector<std::string>& secrets) {
  // Reports the first secret found in any form as "secret in form \"name\"", and returns an empty
  // string when none is found, which is what the tests expect.
  for (const auto& secret : secrets)
    for (const auto& [name, form] : forms())
      if (text.find(form(secret)) != std::string::npos) return fmt::format("{} in form \"{}\"", secret, name);
  return "";
}

class TokenReflection : public ::testing::Test {
 protected:
  // Closes the loopback listener after every test, including one stopped early by a failed ASSERT.
  void TearDown() override { close_loopback_listener(); }
  GoogleFakeEnv google;
};
}  // namespace

TEST_F(TokenReflection, NoSecretReachesTheErrorTextOrTheLogInAnyForm) {
  // The secrets contain '/', '-' and '_', so the forms that encode signs actually differ from the
  // raw form.
  const std::string refresh_token = "1//0gRefresh-Token_42";
  const std::string code = "4/0AsecretCode-x_1";
  int cases = 0;
  for (const auto& place : places()) {
    for (const auto& [form_name, form] : forms()) {
      const std::string what = fmt::format("{}, {}", place.what, form_name);
      google.script(reflecting(place, form, {"client_secret", "refresh_token"}));
      testing::internal::CaptureStderr();
      // Every place must make the refresh fail: the 400s are refusals and the 200s are malformed.
      auto refreshed = youtube_oauth_refresh(refresh_token, google.client_id(), google.client_secret(),
                                             std::chrono::system_clock::now());
      std::string log = testing::internal::GetCapturedStderr();
      ASSERT_FALSE(refreshed.ok()) << what;
      const std::vector<std::string> refresh_secrets = {google.client_secret(), refresh_token};
      EXPECT_EQ(leaked(refreshed.error(), refresh_secrets), "") << what << ": " << refreshed.error();
      EXPECT_EQ(leaked(log, refresh_secrets), "") << what << ": " << log;

      // Each exchange needs a fresh start first; the code verifier it uses is read back from the
      // sent request below.
      ASSERT_TRUE(youtube_oauth_qr_start(google.client_id()).ok());
      google.script(reflecting(place, form, {"client_secret", "code", "code_verifier"}));
      testing::internal::CaptureStderr();
      auto exchanged = youtube_oauth_qr_exchange(code, google.client_id(), google.client_secret());
      log = testing::internal::GetCapturedStderr();
      ASSERT_FALSE(exchanged.ok()) << what;
      auto sent = google.requests("/token").back().body;
      const std::vector<std::string> exchange_secrets = {
          google.client_secret(), code, core::percent_decode(sent.substr(sent.find("code_verifier=") + 14))};
      EXPECT_EQ(leaked(exchanged.error(), exchange_secrets), "") << what << ": " << exchanged.error();
      EXPECT_EQ(leaked(log, exchange_secrets), "") << what << ": " << log;
      ++cases;
    }
  }
  // Nine places times twenty forms gives 180, so no combination was skipped.
  EXPECT_EQ(cases, 180);
}

// What the refusals still say: the documented fields, their plain echoes blanked, the status when the
// answer has no such fields, and which field of a reply is wrong and the kind it should be.
TEST_F(TokenReflection, RefusalsAndBadRepliesSayWhatWentWrong) {
  const std::string rt = "1//0gRefresh-Token_42";
  struct Case {
    const char* what;
    fakes::ScriptedReply script;
    std::string error;
  } cases[] = {
      {"plain echo in the description",
       reflecting(places()[2], forms()[0].second, {"client_secret", "refresh_token"}),
       R"(Token refresh failed: {"error":"invalid_request","error_description":"Bad value: [hidden] [hidden] )"
       R"(client_id=test-client-id.apps.googleusercontent.com&client_secret=[hidden]&refresh_token=[hidden]&)"
       R"(grant_type=refresh_token"})"},
      {"base64 echo in the description",
       reflecting(places()[2], forms()[16].second, {"client_secret", "refresh_token"}),
       R"(Token refresh failed: {"error":"invalid_request","error_description":"[hidden]"})"},
      {"echo in a page", reflecting(places()[0], forms()[0].second, {"client_secret"}),
       "Token refresh failed: 400 Bad Request"},
      {"no documented field", testsupport::reply("POST", "/token", 403, R"({"message":"no"})"),
       "Token refresh failed: 403 Forbidden"},
      {"long description",
       testsupport::reply("POST", "/token", 400, json{{"error", "x"}, {"error_description", std::string(2000, 'd')}}.dump()),
       R"(Token refresh failed: {"error":"x","error_description":")" + std::string(500, 'd') + "\u2026\"}"},
      {"expires_in as text", reflecting(places()[5], forms()[0].second, {"refresh_token"}),
       "Failed to parse token response: invalid type: string, expected i64 in field `expires_in`"},
      {"a string for the record", reflecting(places()[6], forms()[0].second, {"refresh_token"}),
       "Failed to parse token response: invalid type: string, expected struct TokenResponse"},
      {"not JSON", reflecting(places()[7], forms()[0].second, {"refresh_token"}),
       "Failed to parse token response: syntax error at byte 2"},
      {"a field named twice", reflecting(places()[8], forms()[0].second, {"refresh_token"}),
       "Failed to parse token response: duplicate field"},
  };
  // The cases share one fixture, and each one scripts exactly one /token reply for the single
  // refresh it makes.
  for (const auto& c : cases) {
    google.script(c.script);
    auto r = youtube_oauth_refresh(rt, google.client_id(), google.client_secret(), std::chrono::system_clock::now());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}
