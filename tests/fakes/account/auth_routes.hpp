#pragma once
// The account part of the service under "/auth/v1/": password and Google sign-in, refresh, sign-up,
// the user record, sign-out and the public settings.
#include <httplib.h>

#include <string>

#include "account/auth_store.hpp"

namespace fakes::account {

// `google_email` is the account that the Google sign-in page signs in.
void register_auth_routes(httplib::Server& server, AuthStore& store, const std::string& api_key,
                          const std::string& google_email);

}  // namespace fakes::account
