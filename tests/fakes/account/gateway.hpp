#pragma once
// What the account service's API gateway does in front of both its parts: the project key check,
// cross-origin headers for the web view, and JSON replies.
#include <httplib.h>

#include "core/json.hpp"

#include <string>

#include "common/fake_server.hpp"

namespace fakes::account {

// Wraps a handler so that it answers 401 unless the `apikey` header carries the project key.
httplib::Server::Handler with_key(const std::string& api_key, httplib::Server::Handler handler);

// Answers preflights and adds the cross-origin headers to every reply (scripted ones included).
void install_cors(FakeServer& fake);

void reply_json(httplib::Response& res, int status, const core::json& body,
                const char* content_type = "application/json; charset=utf-8");

// The token of "Authorization: Bearer <token>", or empty.
std::string bearer_token(const httplib::Request& req);

}  // namespace fakes::account
