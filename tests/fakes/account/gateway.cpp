/*
 * Request handling shared by the fake's route sets. with_key wraps a handler in a project-key
 * check, and install_cors answers preflights and stamps cross-origin headers on every reply.
 * reply_json writes a status with serialized JSON, and bearer_token extracts the token from the
 * Authorization header. Routes registered without with_key stay open to any caller.
 */
#include "account/gateway.hpp"

#include <strings.h>

namespace fakes::account {

using core::json;

httplib::Server::Handler with_key(const std::string& api_key, httplib::Server::Handler handler) {
  // The key and handler are captured by value, so the returned handler does not depend on the
  // caller's arguments staying alive.
  return [api_key, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    // A missing header and a wrong one get distinct 401 messages; the wrapped handler runs only
    // when the header equals the key exactly.
    if (!req.has_header("apikey")) {
      reply_json(res, 401, {{"message", "No API key found in request"},
                            {"hint", "No `apikey` request header or url param was found."}});
      return;
    }
    if (req.get_header_value("apikey") != api_key) {
      reply_json(res, 401, {{"message", "Invalid API key"},
                            {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
      return;
    }
    handler(req, res);
  };
}

void install_cors(FakeServer& fake) {
  // The page runs on another loopback port than the service, so every reply must be readable
  // cross-origin, including the headers the client library looks at.
  fake.on_reply([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version");
  });
  fake.http().Options(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    // Echoing the headers the browser asked for admits any of them; the fixed list applies only
    // when the preflight names none.
    std::string asked = req.get_header_value("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Headers",
                   asked.empty() ? "apikey, authorization, content-type, x-client-info, x-supabase-api-version"
                                 : asked);
    res.set_header("Access-Control-Max-Age", "600");
  });
}

void reply_json(httplib::Response& res, int status, const json& body, const char* content_type) {
  res.status = status;
  res.set_content(body.dump(), content_type);
}

std::string bearer_token(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // Anything no longer than "Bearer " gives empty; the prefix matches case-insensitively, so
  // "bearer abc" yields "abc".
  if (value.size() <= prefix.size()) return "";
  if (strncasecmp(value.c_str(), prefix.c_str(), prefix.size()) != 0) return "";
  return value.substr(prefix.size());
}

}  // namespace fakes::account
