// The Google fake as a process: consent with PKCE, code exchange, refresh, the account's channels,
// a Reporting job with a report and its download, and the request record with raw queries.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include "core/json.hpp"

#include "core/base64.hpp"
#include "support/child_process.hpp"

using core::json;
using testsupport::ChildProcess;

namespace {
// Returns the PKCE S256 challenge for a verifier: its SHA-256 digest, base64url-encoded. The
// consent request sends this, and the later token exchange posts the verifier itself, which the
// fake must match against it.
std::string s256(const std::string& v) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(v.data()), v.size());
  return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

// Parses the text after the first '?' as a query string and returns the value of `key`, or an
// empty string when the key is absent. If the text has no '?', find gives npos and npos + 1 wraps
// to 0, so the whole text is parsed.
std::string param(const std::string& url, const std::string& key) {
  httplib::Params p;
  httplib::detail::parse_query_text(url.substr(url.find('?') + 1), p);
  auto it = p.find(key);
  return it == p.end() ? "" : it->second;
}
}  // namespace

TEST(FakeGoogle, ConnectsRefreshesListsAndReports) {
  // Port 0 makes the fake choose a free port and announce it on its first stdout line, which the
  // next line waits for and checks.
  ChildProcess fake({std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-google", "--port", "0"});
  auto line = fake.read_stdout_line();
  ASSERT_TRUE(line && line->rfind("Listening on http://127.0.0.1:", 0) == 0) << line.value_or("");
  httplib::Client c(line->substr(std::string("Listening on ").size()));
  const std::string client = "test-client-id.apps.googleusercontent.com", secret = "test-client-secret";
  const std::string verifier = "verifier-0123456789-0123456789-0123456789-abc", redirect = "http://127.0.0.1:4567";

  // The redirect_uri here is the percent-encoded form of `redirect`. The fake must decode it,
  // because the Location check below compares against the plain form.
  auto consent = c.Get("/o/oauth2/v2/auth?client_id=" + client + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4567" +
                       "&response_type=code&scope=x&state=abc&code_challenge=" + s256(verifier) +
                       "&code_challenge_method=S256");
  ASSERT_EQ(consent->status, 302);
  std::string location = consent->get_header_value("Location");
  // The redirect must begin with the plain redirect URI, then the echoed state, then the code;
  // rfind at position 0 makes this a prefix test.
  EXPECT_EQ(location.rfind(redirect + "?state=abc&code=", 0), 0u) << location;
  std::string code = param(location, "code");

  // Sends a valid code with the wrong verifier. The exchange must fail with invalid_grant, which
  // shows the fake checks the challenge.
  httplib::Params form{{"client_id", client}, {"client_secret", secret}, {"code", code},
                       {"grant_type", "authorization_code"}, {"redirect_uri", redirect}, {"code_verifier", "wrong"}};
  auto bad = c.Post("/token", form);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(json::parse(bad->body)["error"], "invalid_grant");

  // The failed exchange spent the code: a new consent, the right verifier.
  code = param(c.Get("/o/oauth2/v2/auth?client_id=" + client + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4567&state=s" +
                     "&code_challenge=" + s256(verifier) + "&code_challenge_method=S256")
                   ->get_header_value("Location"),
               "code");
  // Uses a fresh code from the second consent together with the verifier whose S256 challenge was
  // sent.
  form = {{"client_id", client}, {"client_secret", secret}, {"code", code}, {"grant_type", "authorization_code"},
          {"redirect_uri", redirect}, {"code_verifier", verifier}};
  auto tokens = c.Post("/token", form);
  ASSERT_EQ(tokens->status, 200) << tokens->body;
  json t = json::parse(tokens->body);
  ASSERT_TRUE(t.contains("refresh_token"));

  // Exchanges the refresh token from the first exchange. The access token that comes back becomes
  // the bearer header for every call after this.
  auto refreshed = c.Post("/token", httplib::Params{{"client_id", client}, {"client_secret", secret},
                                                    {"refresh_token", t["refresh_token"]}, {"grant_type", "refresh_token"}});
  ASSERT_EQ(refreshed->status, 200);
  httplib::Headers bearer{{"Authorization", "Bearer " + json::parse(refreshed->body)["access_token"].get<std::string>()}};

  // The comma in `part` stays percent-encoded. The request record checked at the end must keep
  // this raw query exactly as sent.
  auto channels = c.Get("/youtube/v3/channels?part=snippet%2Cstatistics&mine=true", bearer);
  ASSERT_EQ(channels->status, 200);
  EXPECT_EQ(json::parse(channels->body)["items"].size(), 2u);
  // The same listing without the Authorization header must be refused with 401.
  EXPECT_EQ(c.Get("/youtube/v3/channels?part=snippet&mine=true")->status, 401);

  // Creates a Reporting job. The next create uses the same reportTypeId with a different name and
  // must get 409, so the fake treats the report type as the conflicting key.
  auto job = c.Post("/v1/jobs", bearer, R"({"reportTypeId":"channel_reach_combined_a1","name":"n"})", "application/json");
  ASSERT_EQ(job->status, 200);
  std::string job_id = json::parse(job->body)["id"];
  EXPECT_EQ(c.Post("/v1/jobs", bearer, R"({"reportTypeId":"channel_reach_combined_a1","name":"m"})", "application/json")
                ->status,
            409);
  // Seeds exactly one report, with its CSV, for the new job through the fake's control endpoint.
  // The listing below relies on this single report; the reply to this call is not checked.
  c.Post("/__control/google/reports",
         json{{"job_id", job_id},
              {"reports", {{{"id", "r1"}, {"create_time", "2024-03-02T00:00:00Z"}, {"download_path", "/v1/media/r1"},
                            {"csv", "video_id,shorts_feed_impressions\nv1,5\n"}}}}}
             .dump(),
         "application/json");
  json reports = json::parse(c.Get("/v1/jobs/" + job_id + "/reports", bearer)->body)["reports"];
  ASSERT_EQ(reports.size(), 1u);
  // downloadUrl is an absolute address. Cutting it at "/v1/media/" gives a path this client can
  // request from the same fake.
  std::string url = reports[0]["downloadUrl"];
  auto csv = c.Get(url.substr(url.find("/v1/media/")), bearer);
  EXPECT_EQ(csv->body, "video_id,shorts_feed_impressions\nv1,5\n");

  // Reads back every request the fake recorded. The loop keeps `found` true once any entry has the
  // channels path with the raw, still-encoded query.
  json seen = json::parse(c.Get("/__control/requests")->body);
  bool found = false;
  for (const auto& r : seen)
    found = found || (r["path"] == "/youtube/v3/channels" && r["raw_query"] == "part=snippet%2Cstatistics&mine=true");
  EXPECT_TRUE(found);
}
