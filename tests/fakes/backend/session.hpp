#pragma once
// What every route of the backend fake shares: JSON replies and the session-token check.
#include <httplib.h>

#include "core/json.hpp"
#include <string>

namespace fakes::backend {

void reply_json(httplib::Response& res, const core::json& body);

// Answers 401 (and true) when the request carries no usable session token: none at all (unless
// `token_optional`), or an empty one ("Bearer ").
bool refuse_without_token(const httplib::Request& req, httplib::Response& res, bool token_optional = false);

}  // namespace fakes::backend
