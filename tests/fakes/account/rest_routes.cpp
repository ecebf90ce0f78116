/*
 * Serves the data API's table routes. A GET authenticates the caller, fetches a copy of the named
 * table from the TableStore, turns the query parameters and the Accept and Prefer headers into a
 * ReadRequest, and passes it to read_table, whose status, body, Content-Range and content type
 * become the response. POST, PATCH and DELETE on the same path authenticate the same way and then
 * always refuse. authenticate writes its own 401 when it fails, so each handler returns as soon as
 * it reports false.
 */
#include "account/rest_routes.hpp"

#include "core/json.hpp"

#include "account/gateway.hpp"

namespace fakes::account {

using core::json;

namespace {

// The error body in the data API's shape: a code and a message, with details and hint always null.
json rest_error(const std::string& code, const std::string& message) {
  return {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}};
}

// Who the request acts as: true for the anonymous key or a live access token; otherwise the 401 is written.
bool authenticate(const httplib::Request& req, httplib::Response& res, AuthStore& auth, const std::string& api_key,
                  bool& signed_in) {
  std::string token = bearer_token(req);
  signed_in = false;
  // No token and the api key itself both count as anonymous, and signed_in stays false. A refused
  // write then answers 401 rather than 403.
  if (token.empty() || token == api_key) return true;
  switch (auth.check_access_token(token)) {
    case TokenState::valid:
    case TokenState::session_ended:  // the data API checks the token alone, not the session behind it
      signed_in = true;
      return true;
    case TokenState::expired:
      reply_json(res, 401, rest_error("PGRST303", "JWT expired"));
      return false;
    // An unknown token leaves the switch and gets the generic 401 below.
    case TokenState::unknown:
      break;
  }
  reply_json(res, 401, rest_error("PGRST301", "No suitable key or wrong key type"));
  return false;
}

}  // namespace

void register_rest_routes(httplib::Server& server, TableStore& tables, AuthStore& auth, const std::string& api_key) {
  // The capture group is the table name, read back as req.matches[1]. A name with any character
  // other than letters, digits and underscore matches no route.
  const char* table_path = R"(/rest/v1/([A-Za-z0-9_]+))";

  // api_key is captured by value. tables and auth are captured by reference, so both stores must
  // outlive the server.
  server.Get(table_path, with_key(api_key, [&tables, &auth, api_key](const httplib::Request& req,
                                                                    httplib::Response& res) {
    bool signed_in = false;
    if (!authenticate(req, res, auth, api_key, signed_in)) return;
    std::string name = req.matches[1];
    // The store hands back a copy, so read_table runs on the copy without holding the store's
    // lock.
    auto table = tables.table(name);
    if (!table) {
      reply_json(res, 404, rest_error("PGRST205", "Could not find the table 'public." + name + "' in the schema cache"));
      return;
    }
    ReadRequest read;
    // The params go into a multimap, so a repeated key, such as two filters on one column, keeps
    // every value.
    read.params.insert(req.params.begin(), req.params.end());
    // These are substring tests, so the headers may also carry other media types or preferences.
    read.single_object = req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
    read.count_exact = req.get_header_value("Prefer").find("count=exact") != std::string::npos;
    RestReply reply = read_table(name, *table, read);
    // The header is set only when read_table filled content_range.
    if (!reply.content_range.empty()) res.set_header("Content-Range", reply.content_range);
    reply_json(res, reply.status, reply.body,
               reply.object ? "application/vnd.pgrst.object+json; charset=utf-8" : "application/json; charset=utf-8");
  }));

  // The tables are read-only for every client of the application.
  auto refuse_write = [&auth, api_key](const httplib::Request& req, httplib::Response& res) {
    bool signed_in = false;
    if (!authenticate(req, res, auth, api_key, signed_in)) return;
    // A signed-in caller gets 403 and an anonymous one gets 401, both with code 42501 and the
    // table name.
    reply_json(res, signed_in ? 403 : 401,
               rest_error("42501", "permission denied for table " + std::string(req.matches[1])));
  };
  server.Post(table_path, with_key(api_key, refuse_write));
  server.Patch(table_path, with_key(api_key, refuse_write));
  server.Delete(table_path, with_key(api_key, refuse_write));
}

}  // namespace fakes::account
