// fake-account: a loopback stand-in for the hosted account and data service (auth under "/auth/v1/",
// read-only tables under "/rest/v1/"), as the web interface's client library calls it. Point the
// program at it with QUORVANTIS_AUTH_URL=http://127.0.0.1:PORT and QUORVANTIS_AUTH_KEY=<--key>.
//
//   build/fakes/fake-account [--port N] [--key KEY] [--user EMAIL:PASSWORD]... [--min-version V]
//                            [--confirm-signups] [--token-ttl SECONDS] [--google-user EMAIL]
//
//   --port N             listen port (default 0 = any); the first stdout line is
//                        "Listening on http://127.0.0.1:PORT"
//   --key KEY            the project key every request must carry in the `apikey` header (default
//                        "test-anon-key"); without it, or with another: 401. Exempt: preflights
//                        (OPTIONS), /__control/*, and GET /auth/v1/authorize (a browser opens it).
//   --user EMAIL:PASS    a confirmed account (repeatable); default test@example.com:correct-horse
//   --min-version V      `app_config` row "min_version" (default "1.0.0"); "download_url" is
//                        "https://quorvantis.example/download"
//   --confirm-signups    every sign-up waits for e-mail confirmation; without it only addresses
//                        containing "+confirm" do (e.g. new+confirm@example.com)
//   --token-ttl S        access-token lifetime, `expires_in` (default 3600)
//   --google-user EMAIL  the account the Google sign-in page signs in (default: the first --user)
//
// Auth (replies carry X-Supabase-Api-Version: 2024-01-01; errors are {"code","message"}):
//   POST /auth/v1/token?grant_type=password {email,password}   -> session {access_token (a JWT),
//        token_type, expires_in, expires_at, refresh_token, user}; wrong e-mail or password -> 400
//        invalid_credentials "Invalid login credentials"; unconfirmed -> 400 email_not_confirmed
//   POST /auth/v1/token?grant_type=refresh_token {refresh_token} -> new session; the refresh token
//        is spent (a second use -> 400 refresh_token_not_found)
//   POST /auth/v1/signup {email,password,data} -> session, or (confirmation needed) the bare user
//        with no tokens; existing -> 422 user_already_exists; password under 6 -> 422 weak_password
//   GET  /auth/v1/user, PUT /auth/v1/user {password?, email?, data?} (Bearer access token; `data`
//        merges into user_metadata, null removes a key) -> the user; unknown or expired token -> 401;
//        token of a signed-out session -> 403 session_not_found (the client then drops its session)
//   POST /auth/v1/logout?scope=global|local|others -> 204
//   GET  /auth/v1/settings -> {external:{google,email,...}, mailer_autoconfirm, ...}
//   GET  /auth/v1/authorize?provider=google&redirect_to=URL -> 302 to URL#access_token=...&expires_at=...
//        &expires_in=...&refresh_token=...&token_type=bearer: a fresh session of the Google account, the
//        fragment the product web site hands on as the "quorvantis://auth/callback" deep link
//
// Data (GET /rest/v1/<table>): select=, column=eq./neq./gt./gte./lt./lte./in.(...)/is., not.,
//   order=col.desc.nullslast,..., limit=, offset=; Accept: application/vnd.pgrst.object+json gives
//   one object (406 PGRST116 unless exactly one row). Authorization: the key, nothing, or a live access
//   token (expired -> 401 PGRST303). Tables: app_config {key,value}; niches (six rows, one published a
//   week from now); trending_niches (four rows, one inactive). Writes -> 401/403 (42501).
//
// Controls (no key needed):
//   POST /__control/app_config {"key":"min_version","value":"1.0.1"}   value null removes the row
//   POST /__control/tables/<name> [rows...]        replaces a table's rows ([] = empty catalogue)
//   POST /__control/confirm {"email":...}          confirms a pending sign-up
//   POST /__control/expire_tokens                  every access token issued so far now reads as expired
//   POST /__control/script, GET /__control/requests, POST /__control/reset   (the shared frame; see
//        common/fake_server.hpp). Give scripts a "method" so they do not answer the browser's
//        OPTIONS preflight instead; a 500 on GET /rest/v1/app_config plays a failing service.
//   An unreachable service is simply this program not running.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "account/auth_routes.hpp"
#include "account/auth_store.hpp"
#include "account/control_routes.hpp"
#include "account/gateway.hpp"
#include "account/rest_routes.hpp"
#include "account/seed_tables.hpp"
#include "account/table_store.hpp"
#include "common/fake_server.hpp"

namespace {

struct Options {
  int port = 0;
  std::string key = "test-anon-key";
  std::vector<std::pair<std::string, std::string>> users;
  std::string min_version = "1.0.0";
  std::string google_user;
  fakes::account::AuthOptions auth;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (flag == "--confirm-signups") {
      o.auth.confirm_all_signups = true;
      continue;
    }
    const char* v = value();
    if (!v) return false;
    if (flag == "--port") {
      o.port = std::atoi(v);
    } else if (flag == "--key") {
      o.key = v;
    } else if (flag == "--user") {
      std::string s = v;
      auto colon = s.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      o.users.emplace_back(s.substr(0, colon), s.substr(colon + 1));
    } else if (flag == "--min-version") {
      o.min_version = v;
    } else if (flag == "--token-ttl") {
      o.auth.token_ttl_s = std::atoi(v);
      if (o.auth.token_ttl_s <= 0) return false;
    } else if (flag == "--google-user") {
      o.google_user = v;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::fprintf(stderr,
                 "[fake-account] usage: fake-account [--port N] [--key KEY] [--user EMAIL:PASSWORD]... "
                 "[--min-version V] [--confirm-signups] [--token-ttl SECONDS] [--google-user EMAIL]\n");
    return 2;
  }
  if (o.users.empty()) o.users.emplace_back("test@example.com", "correct-horse");
  if (o.google_user.empty()) o.google_user = o.users.front().first;

  fakes::account::AuthStore auth(o.auth);
  for (const auto& [email, password] : o.users) auth.add_user(email, password);
  fakes::account::TableStore tables(fakes::account::seed_tables(o.min_version));

  fakes::FakeServer server;
  fakes::account::install_cors(server);
  fakes::account::register_auth_routes(server.http(), auth, o.key, o.google_user);
  fakes::account::register_rest_routes(server.http(), tables, auth, o.key);
  fakes::account::register_control_routes(server.http(), tables, auth);
  return server.run_forever(o.port);
}
