// fake-google: a loopback stand-in for Google's OAuth endpoints and APIs. Point the program at it with
// QUORVANTIS_GOOGLE_OAUTH_URL and QUORVANTIS_GOOGLE_API_URL = http://127.0.0.1:PORT (one origin serves
// both).
//
//   build/fakes/fake-google [--port N]
//
// Routes (google_fake.hpp; one file per API family):
//   GET  /o/oauth2/v2/auth     consent: 302 to redirect_uri?state=..&code=..&scope=.. (a loopback
//                              redirect_uri only), or ?error=..&state=.. when an error is set
//   POST /token                authorization_code (checks client, code, redirect_uri, PKCE S256) and
//                              refresh_token grants; errors as {"error","error_description"}
//   GET  /oauth2/v2/userinfo   GET /youtube/v3/channels?mine=true   GET /youtube/v3/activities
//   GET  /v1/people/me         (403: the connect flow asks no People scope)
//   POST /v1/jobs (409 when the account has a job of that type)   GET /v1/jobs
//   GET  /v1/jobs/{id}/reports GET /v1/media/...  (CSV download)
// Every API route wants "Authorization: Bearer <access token issued by /token>" (else 401).
// Seeded account: owner@example.com with channels UCownMain000000000000001, UCownBrand00000000000002;
// client "test-client-id.apps.googleusercontent.com" / "test-client-secret".
// Failures (401, 403, 500, bodies that are not JSON, stalls) come from the shared frame's scripts;
// controls are listed in control_routes.cpp.
#include "google/google_fake.hpp"

int main(int argc, char** argv) {
  fakes::FakeServer server;
  fakes::google::GoogleState state;
  fakes::google::install_google_fake(server, state);
  return server.run_forever(fakes::port_from_args(argc, argv));
}
