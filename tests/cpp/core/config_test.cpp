/*
 * Checks only the connect-src directive of core::content_security_policy(), once per setting of
 * the backend, auth and Google API variables. The first case expects the default hosts. The second
 * overrides all three: the auth URL's trailing slash is dropped, and one Google API origin
 * replaces both googleapis hosts. The third gives auth the backend's origin, so that origin is
 * listed once, in the backend's place.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/scoped_env_vars.hpp"

// connect-src lists the page's own sources and the six hosts the page talks to; an override replaces its
// own origin in place, and one origin is never listed twice.
TEST(ContentSecurityPolicy, ConnectSourcesAreTheSixHostsWithOverridesInPlace) {
  // Every expected string starts with these sources; the trailing space joins them to the hosts.
  const std::string own = "'self' asset: https://asset.localhost ";
  const struct {
    const char *backend, *auth, *google_api;
    std::string expected;
  } cases[] = {
      {"", "", "",
       own + "https://quorvantis.app https://api.quorvantis.app https://api.elevenlabs.io https://auth.quorvantis.app "
             "https://www.googleapis.com https://youtube.googleapis.com"},
      {"http://127.0.0.1:5001", "http://127.0.0.1:5002/", "http://127.0.0.1:5003",
       own + "https://quorvantis.app http://127.0.0.1:5001 https://api.elevenlabs.io http://127.0.0.1:5002 "
             "http://127.0.0.1:5003"},
      {"http://127.0.0.1:5001", "http://127.0.0.1:5001", "",
       own + "https://quorvantis.app http://127.0.0.1:5001 https://api.elevenlabs.io https://www.googleapis.com "
             "https://youtube.googleapis.com"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnvVars env({{"QUORVANTIS_BACKEND_URL", c.backend},
                                    {"QUORVANTIS_AUTH_URL", c.auth},
                                    {"QUORVANTIS_GOOGLE_API_URL", c.google_api}});
    // Reloads so that the policy is built from the variables just set for this case.
    core::reload_service_config();
    std::smatch m;
    std::string csp = core::content_security_policy();
    // The capture runs up to the next semicolon or the end of the policy, so it holds just the
    // sources.
    ASSERT_TRUE(std::regex_search(csp, m, std::regex("connect-src ([^;]*)"))) << csp;
    EXPECT_EQ(m[1].str(), c.expected) << c.backend << " " << c.auth << " " << c.google_api;
  }
  // Reloads again after the loop, so later tests see the config built from the environment as it
  // is then.
  core::reload_service_config();
}
