// The account-service fake as the end-to-end tests use it: a real child process, driven through one
// scripted conversation (sign-in, refresh, user, sign-up, tables, key check, sign-out, expiry).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include "core/json.hpp"
#include <regex>

#include "support/child_process.hpp"

using core::json;
using testsupport::ChildProcess;

namespace {

// A sentinel value: `at` returns it for a pointer with no value, so expecting absence is a plain
// equality. A real member whose value is the string "<absent>" would look the same.
const json kAbsent = "<absent>";

// One request and its checks. Steps are written as positional aggregates, so fields fill in
// declaration order: in {..., {}, {}, "", ""}, the last two set bearer and key, and a "" key sends
// no apikey header.
struct Step {
  const char* what;
  std::string method, target, body;
  int status;
  // An empty pointer "" means the whole response body.
  std::vector<std::pair<std::string, json>> expect = {};       // JSON pointer -> value (or kAbsent)
  // Each kept value is read as a string and stored under the name, for later steps to use as
  // {name}.
  std::vector<std::pair<std::string, std::string>> keep = {};  // variable <- JSON pointer
  std::string bearer = "";                                     // may name a variable, e.g. "{access}"
  std::string key = "test-anon-key";                           // "" = no apikey header
  std::string accept = "";
  // Runs after the status and expect checks, for headers or list order that JSON pointers cannot
  // express.
  std::function<void(const httplib::Response&)> check = nullptr;
};

// Replaces every "{name}" for each variable. For example, "{access}" with access=abc becomes abc.
// The closing brace keeps "{access2}" from matching the access variable.
std::string expand(std::string text, const std::map<std::string, std::string>& vars) {
  for (const auto& [name, value] : vars) {
    std::string slot = "{" + name + "}";
    for (size_t at; (at = text.find(slot)) != std::string::npos;) text.replace(at, slot.size(), value);
  }
  return text;
}

// The current UTC time to the second, for example 2025-03-04T05:06:07Z. The niche filter then
// admits every item published up to the moment of the test.
std::string iso_now() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return buf;
}

// r.at throws if a row lacks the field, so a missing column fails the test loudly.
std::vector<std::string> names_of(const json& rows, const char* field) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.at(field));
  return out;
}

}  // namespace

TEST(FakeAccount, ServesTheClientLibraryConversation) {
  // Port 0 lets the fake pick a free port; the user is given as email:password.
  ChildProcess fake({std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-account", "--port", "0", "--user",
                     "test@example.com:correct-horse"});
  // The fake's first stdout line gives the port it chose, and the regex takes it from there.
  auto line = fake.read_stdout_line();
  ASSERT_TRUE(line) << fake.stderr_text();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(Listening on http://127\.0\.0\.1:(\d+))"))) << *line;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));

  const std::string sign_in = "/auth/v1/token?grant_type=password";
  const std::string refresh = "/auth/v1/token?grant_type=refresh_token";
  const std::string object = "application/vnd.pgrst.object+json";
  const std::string google = "/auth/v1/authorize?provider=google&redirect_to=https%3A%2F%2Fsite.example%2Fcb";

  // Order matters, because steps share state. Sign-in keeps access and refresh tokens for later
  // steps. The refresh step uses up {refresh}, so its reuse then fails. Control endpoints confirm
  // a user, change min_version, empty the niches table and expire tokens for the steps that
  // follow.
  Step steps[] = {
      {"no key", "GET", "/auth/v1/settings", "", 401, {{"/message", "No API key found in request"}}, {}, "", ""},
      {"wrong key", "GET", "/rest/v1/niches", "", 401, {{"/message", "Invalid API key"}}, {}, "", "other-key"},
      {"preflight needs no key", "OPTIONS", "/rest/v1/app_config", "", 204, {}, {}, "", "", "",
       [](const httplib::Response& r) { EXPECT_EQ(r.get_header_value("Access-Control-Allow-Origin"), "*"); }},
      {"wrong password", "POST", sign_in, R"({"email":"test@example.com","password":"wrong"})", 400,
       {{"/code", "invalid_credentials"}, {"/message", "Invalid login credentials"}}},
      {"password sign-in", "POST", sign_in, R"({"email":"Test@Example.com","password":"correct-horse"})", 200,
       {{"/user/email", "test@example.com"}, {"/token_type", "bearer"}, {"/expires_in", 3600}},
       {{"access", "/access_token"}, {"refresh", "/refresh_token"}}},
      {"user by token", "GET", "/auth/v1/user", "", 200, {{"/email", "test@example.com"}}, {}, "{access}"},
      {"metadata update", "PUT", "/auth/v1/user", R"({"data":{"full_name":"Ada"}})", 200,
       {{"/user_metadata/full_name", "Ada"}}, {}, "{access}"},
      {"refresh keeps the user", "POST", refresh, R"({"refresh_token":"{refresh}"})", 200,
       {{"/user/user_metadata/full_name", "Ada"}}, {{"access2", "/access_token"}, {"refresh2", "/refresh_token"}}},
      {"spent refresh token", "POST", refresh, R"({"refresh_token":"{refresh}"})", 400,
       {{"/code", "refresh_token_not_found"}}},
      {"unknown token", "GET", "/auth/v1/user", "", 401, {}, {}, "not-a-token"},
      {"sign-up signs in", "POST", "/auth/v1/signup", R"({"email":"new@example.com","password":"secret1"})", 200,
       {{"/user/email", "new@example.com"}}, {{"new_access", "/access_token"}}},
      {"sign-up twice", "POST", "/auth/v1/signup", R"({"email":"new@example.com","password":"secret1"})", 422,
       {{"/code", "user_already_exists"}}},
      {"short password", "POST", "/auth/v1/signup", R"({"email":"short@example.com","password":"12345"})", 422,
       {{"/code", "weak_password"}}},
      {"sign-up awaiting confirmation", "POST", "/auth/v1/signup",
       R"({"email":"new+confirm@example.com","password":"secret1"})", 200,
       {{"/email", "new+confirm@example.com"}, {"/access_token", kAbsent}, {"/email_confirmed_at", nullptr}}},
      {"unconfirmed sign-in", "POST", sign_in, R"({"email":"new+confirm@example.com","password":"secret1"})", 400,
       {{"/code", "email_not_confirmed"}}},
      {"confirm control", "POST", "/__control/confirm", R"({"email":"new+confirm@example.com"})", 200, {}, {}, "", ""},
      {"confirmed sign-in", "POST", sign_in, R"({"email":"new+confirm@example.com","password":"secret1"})", 200,
       {{"/user/email", "new+confirm@example.com"}}},
      {"minimum version", "GET", "/rest/v1/app_config?select=key,value&key=in.(min_version,download_url)", "", 200,
       {{"/0", {{"key", "min_version"}, {"value", "1.0.0"}}}, {"/1/key", "download_url"}, {"/2", kAbsent}}, {},
       "{access2}"},
      {"set minimum version", "POST", "/__control/app_config", R"({"key":"min_version","value":"1.0.1"})", 200, {}, {},
       "", ""},
      {"single object", "GET", "/rest/v1/app_config?select=value&key=eq.min_version", "", 200,
       {{"", {{"value", "1.0.1"}}}}, {}, "", "test-anon-key", object},
      {"single object of no row", "GET", "/rest/v1/app_config?select=value&key=eq.none", "", 406,
       {{"/code", "PGRST116"}}, {}, "", "test-anon-key", object},
      {"published niches, newest first", "GET",
       "/rest/v1/niches?select=name,publish_date&publish_date=lte." + iso_now() + "&order=publish_date.desc", "", 200,
       {}, {}, "{access2}", "test-anon-key", "",
       [](const httplib::Response& r) {
         // Only niches published no later than iso_now() come back, newest publish date first.
         auto rows = json::parse(r.body);
         EXPECT_EQ(names_of(rows, "name"),
                   (std::vector<std::string>{"Forgotten History in 60 Seconds", "Budget Meal Prep Under $20",
                                             "Stock Market Myths Busted", "Speedrun Fails Compilation",
                                             "Tiny Apartment Makeovers"}));
       }},
      {"active trending niches by priority, then newest", "GET",
       "/rest/v1/trending_niches?select=*&active=eq.true&order=priority.desc,created_at.desc", "", 200,
       {{"/0/channel_avatar", "https://yt3.ggpht.com/restorations-avatar"}}, {}, "", "test-anon-key", "",
       [](const httplib::Response& r) {
         // Sorted by priority descending, with ties broken by newest created_at.
         EXPECT_EQ(names_of(json::parse(r.body), "channel_name"),
                   (std::vector<std::string>{"Satisfying Restorations", "Micro True Crime",
                                             "Language Mistakes Abroad"}));
       }},
      {"unknown column", "GET", "/rest/v1/niches?nope=eq.1", "", 400, {{"/code", "42703"}}},
      {"empty catalogue control", "POST", "/__control/tables/niches", "[]", 200, {}, {}, "", ""},
      {"empty catalogue", "GET", "/rest/v1/niches?select=*", "", 200, {{"", json::array()}}},
      {"google sign-in ends on the redirect address", "GET", google, "", 302, {}, {}, "", "", "",
       [](const httplib::Response& r) {
         // The tokens are carried in the redirect's fragment, access_token first (starting "ey")
         // and refresh_token after it.
         EXPECT_TRUE(std::regex_match(r.get_header_value("Location"),
                                      std::regex(R"(https://site\.example/cb#access_token=ey[^&]+&.*refresh_token=.+)")))
             << r.get_header_value("Location");
       }},
      {"sign-out", "POST", "/auth/v1/logout?scope=global", "", 204, {}, {}, "{access2}"},
      {"token of a signed-out session", "GET", "/auth/v1/user", "", 403, {{"/code", "session_not_found"}}, {},
       "{access2}"},
      {"refresh after sign-out", "POST", refresh, R"({"refresh_token":"{refresh2}"})", 400},
      {"expire control", "POST", "/__control/expire_tokens", "", 200, {}, {}, "", ""},
      {"expired token", "GET", "/auth/v1/user", "", 401, {{"/code", "bad_jwt"}}, {}, "{new_access}"},
      {"expired token on tables", "GET", "/rest/v1/niches", "", 401, {{"/code", "PGRST303"}}, {}, "{new_access}"},
  };

  // Filled by each step's keep list and read through expand by later steps.
  std::map<std::string, std::string> vars;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    httplib::Headers headers;
    if (!s.key.empty()) headers.emplace("apikey", s.key);
    if (!s.bearer.empty()) headers.emplace("Authorization", "Bearer " + expand(s.bearer, vars));
    if (!s.accept.empty()) headers.emplace("Accept", s.accept);
    std::string target = expand(s.target, vars), body = expand(s.body, vars);
    // Any method other than GET, PUT or POST is sent as OPTIONS.
    httplib::Result res = s.method == "GET"    ? client.Get(target.c_str(), headers)
                          : s.method == "PUT"  ? client.Put(target.c_str(), headers, body, "application/json")
                          : s.method == "POST" ? client.Post(target.c_str(), headers, body, "application/json")
                                               : client.Options(target.c_str(), headers);
    // A transport failure stops the test, since later steps depend on tokens kept along the way.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, s.status) << res->body;
    // The body is parsed only when a step inspects it. Parsing without exceptions means a non-JSON
    // body, such as the 204 replies, does not throw here.
    json parsed = s.expect.empty() && s.keep.empty() ? json() : json::parse(res->body, nullptr, false);
    auto at = [&](const std::string& pointer) {
      json::json_pointer p(pointer);
      return parsed.contains(p) ? parsed.at(p) : kAbsent;
    };
    for (const auto& [pointer, want] : s.expect) EXPECT_EQ(at(pointer), want) << pointer << " in " << res->body;
    // get<std::string> requires the kept value to be a JSON string; a number or an absent value
    // would throw.
    for (const auto& [name, pointer] : s.keep) vars[name] = at(pointer).get<std::string>();
    if (s.check) s.check(*res);
  }
}
