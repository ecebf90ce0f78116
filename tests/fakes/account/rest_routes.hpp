#pragma once
// The data part of the service under "/rest/v1/<table>": reads only, for the anonymous key or a
// signed-in user's access token.
#include <httplib.h>

#include <string>

#include "account/auth_store.hpp"
#include "account/table_store.hpp"

namespace fakes::account {

void register_rest_routes(httplib::Server& server, TableStore& tables, AuthStore& auth, const std::string& api_key);

}  // namespace fakes::account
