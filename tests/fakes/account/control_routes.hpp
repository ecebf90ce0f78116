#pragma once
// Test controls of the account fake (beside the frame's script/requests/reset).
#include <httplib.h>

#include "account/auth_store.hpp"
#include "account/table_store.hpp"

namespace fakes::account {

void register_control_routes(httplib::Server& server, TableStore& tables, AuthStore& auth);

}  // namespace fakes::account
