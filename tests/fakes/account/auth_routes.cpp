/*
 * Registers the fake account service's "/auth/v1/" routes on an httplib server, each turning a
 * request into one call on the shared AuthStore and writing the AuthReply it returns through send.
 * JSON bodies go through parse_body first, which treats an empty body as {} and answers 400
 * bad_json for anything that is not an object. The store is captured by reference in every
 * handler, so it must outlive the server. Every route except the Google authorize address is
 * wrapped in with_key with the API key.
 */
#include "account/auth_routes.hpp"

#include "core/json.hpp"

#include "account/gateway.hpp"
#include "core/url.hpp"

namespace fakes::account {

using core::json;

namespace {

// Every reply carries the API version header, whatever its status.
void send(httplib::Response& res, const AuthReply& reply) {
  // Error bodies are {code, message}: the shape of this API version, which the client reads by this header.
  res.set_header("X-Supabase-Api-Version", "2024-01-01");
  // A null body means a reply with only a status, such as the 204 that sign_out returns.
  if (reply.body.is_null()) {
    res.status = reply.status;
    return;
  }
  reply_json(res, reply.status, reply.body);
}

// The request body as a JSON object, or the error reply.
bool parse_body(const httplib::Request& req, httplib::Response& res, json& out) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object. A valid
  // array or number body such as [1] or 5 is also refused here.
  out = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
  if (out.is_object()) return true;
  send(res, {400, {{"code", "bad_json"}, {"message", "Could not parse request body as JSON"}}});
  return false;
}

// Where Google's consent would end: the redirect address with the session in the fragment, the
// form the product web site hands on as the deep link.
std::string callback_address(const std::string& redirect_to, const json& session) {
  std::string fragment;
  // The keys come in this fixed order. Non-string values are dumped as JSON text, so an expires_in
  // of 3600 becomes "3600" before percent-encoding.
  for (const char* key : {"access_token", "expires_at", "expires_in", "refresh_token", "token_type"}) {
    const json& v = session[key];
    std::string text = v.is_string() ? v.get<std::string>() : v.dump();
    fragment += (fragment.empty() ? "" : "&") + std::string(key) + "=" + core::percent_encode(text);
  }
  // The result has the form
  // redirect_to#access_token=…&expires_at=…&expires_in=…&refresh_token=…&token_type=bearer.
  return redirect_to + "#" + fragment;
}

}  // namespace

void register_auth_routes(httplib::Server& server, AuthStore& store, const std::string& api_key,
                          const std::string& google_email) {
  server.Post("/auth/v1/token", with_key(api_key, [&store](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!parse_body(req, res, body)) return;
    // The grant type is read from the query string, not from the JSON body. Any value other than
    // password or refresh_token gets 400.
    std::string grant = req.get_param_value("grant_type");
    if (grant == "password") return send(res, store.sign_in_with_password(body));
    if (grant == "refresh_token") return send(res, store.refresh(body));
    send(res, {400, {{"code", "validation_failed"}, {"message", "unsupported_grant_type"}}});
  }));

  server.Post("/auth/v1/signup", with_key(api_key, [&store](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (parse_body(req, res, body)) send(res, store.sign_up(body));
  }));

  server.Get("/auth/v1/user", with_key(api_key, [&store](const httplib::Request& req, httplib::Response& res) {
    send(res, store.get_user(bearer_token(req)));
  }));

  server.Put("/auth/v1/user", with_key(api_key, [&store](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (parse_body(req, res, body)) send(res, store.update_user(bearer_token(req), body));
  }));

  server.Post("/auth/v1/logout", with_key(api_key, [&store](const httplib::Request& req, httplib::Response& res) {
    // Without a scope parameter, sign-out ends every session of the user. The store rejects values
    // other than global, local or others.
    std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
    send(res, store.sign_out(bearer_token(req), scope));
  }));

  server.Get("/auth/v1/settings", with_key(api_key, [&store](const httplib::Request&, httplib::Response& res) {
    // mailer_autoconfirm is the inverse of confirm_all_signups: when every sign-up must be
    // confirmed, the mailer is reported as not auto-confirming.
    json external = {{"email", true}, {"google", true}, {"phone", false}, {"anonymous_users", false}};
    send(res, {200,
               {{"external", external},
                {"disable_signup", false},
                {"mailer_autoconfirm", !store.options().confirm_all_signups},
                {"phone_autoconfirm", false},
                {"sms_provider", ""},
                {"saml_enabled", false}}});
  }));

  // Opened by the default browser, which sends no key: the service leaves this address open too.
  server.Get("/auth/v1/authorize", [&store, google_email](const httplib::Request& req, httplib::Response& res) {
    std::string provider = req.get_param_value("provider");
    if (provider != "google") {
      send(res, {400, {{"code", "validation_failed"}, {"message", "Unsupported provider: provider is not enabled"}}});
      return;
    }
    // Without redirect_to, the fragment goes to this fixed local address.
    std::string redirect_to =
        req.has_param("redirect_to") ? req.get_param_value("redirect_to") : std::string("http://localhost:3000");
    // Each visit issues a new session for google_email, and the first visit creates that user.
    res.set_redirect(callback_address(redirect_to, store.google_session(google_email).body));
  });
}

}  // namespace fakes::account
