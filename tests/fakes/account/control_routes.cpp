/*
 * Test-control endpoints that let a test reshape the fake's state between requests: app_config
 * rows and whole tables go to the TableStore, while e-mail confirmation and token expiry go to the
 * AuthStore. Each handler answers 400 with an {"error"} text when the body has the wrong shape,
 * and an empty JSON object on success.
 */
#include "account/control_routes.hpp"

#include "core/json.hpp"

#include "account/gateway.hpp"

namespace fakes::account {

using core::json;

namespace {

void done(httplib::Response& res) { reply_json(res, 200, json::object()); }

void refuse(httplib::Response& res, const std::string& why) { reply_json(res, 400, {{"error", why}}); }

}  // namespace

void register_control_routes(httplib::Server& server, TableStore& tables, AuthStore& auth) {
  server.Post("/__control/app_config", [&tables](const httplib::Request& req, httplib::Response& res) {
    // Parsing with exceptions off yields a discarded value instead of throwing, so malformed JSON
    // fails the shape check below rather than escaping the handler.
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("key") || !j["key"].is_string() ||
        !(j.value("value", json()).is_string() || j.value("value", json()).is_null()))
      return refuse(res, "expected {\"key\": text, \"value\": text or null}");
    tables.set_config(j["key"], j.value("value", json()));
    done(res);
  });

  server.Post(R"(/__control/tables/([A-Za-z0-9_]+))", [&tables](const httplib::Request& req, httplib::Response& res) {
    // The route pattern admits only letters, digits and underscores as table names; a body that is
    // not valid JSON reaches replace_rows as a discarded value, and a false result becomes the
    // 400.
    if (!tables.replace_rows(req.matches[1], json::parse(req.body, nullptr, false)))
      return refuse(res, "expected a JSON array of row objects");
    done(res);
  });

  server.Post("/__control/confirm", [&auth](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.value("email", json()).is_string()) return refuse(res, "expected {\"email\": text}");
    // An unknown address answers 404, so a test can tell a wrong e-mail apart from a malformed
    // request.
    if (!auth.confirm_email(j["email"])) return reply_json(res, 404, {{"error", "no such user"}});
    done(res);
  });

  server.Post("/__control/expire_tokens", [&auth](const httplib::Request&, httplib::Response& res) {
    auth.expire_access_tokens();
    done(res);
  });
}

}  // namespace fakes::account
