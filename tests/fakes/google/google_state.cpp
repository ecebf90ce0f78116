/*
 * Holds the Google fake's shared state and the reply helpers the route families use. The
 * constructor seeds one account owning two channels and makes it the consent account. new_id mints
 * ids, and the issue functions record tokens in maps that bearer_account later reads. These
 * members take no lock themselves, so the routes that call them hold state.mu. install_google_fake
 * sets up the server with one request per connection, 128 workers and a latency hook, then
 * registers every route family.
 */
#include <random>

#include "google/analytics_routes.hpp"
#include "google/google_fake.hpp"

#include <chrono>
#include <thread>

namespace fakes::google {

namespace {
json channel_item(const std::string& id, const std::string& title, const std::string& subscribers) {
  return {{"kind", "youtube#channel"},
          {"etag", "etag-" + id},
          {"id", id},
          {"snippet",
           {{"title", title},
            {"description", ""},
            {"customUrl", "@" + id},
            {"thumbnails",
             {{"default", {{"url", "https://yt3.ggpht.com/" + id + "=s88"}, {"width", 88}, {"height", 88}}},
              {"medium", {{"url", "https://yt3.ggpht.com/" + id + "=s240"}, {"width", 240}, {"height", 240}}}}}}},
          {"statistics",
           {{"viewCount", "1000"}, {"subscriberCount", subscribers}, {"hiddenSubscriberCount", false}, {"videoCount", "12"}}}};
}
}  // namespace

GoogleState::GoogleState() {
  accounts.push_back({"owner@example.com", "Channel Owner",
                      json::array({channel_item("UCownMain000000000000001", "Own Main", "1520"),
                                   channel_item("UCownBrand00000000000002", "Own Brand", "37")})});
  consent_account = "owner@example.com";
}

std::string GoogleState::new_id(const std::string& prefix) {
  // The counter makes each id unique within one state; the random suffix comes from a per-thread
  // generator, so threads never share one. An example id is "report-3-482910".
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return prefix + std::to_string(next_id++) + "-" + std::to_string(rng() % 1000000);
}

std::string GoogleState::issue_access_token(const std::string& email) {
  std::string t = new_id("ya29.fake-access-");
  access_tokens[t] = email;
  return t;
}

std::string GoogleState::issue_refresh_token(const std::string& email) {
  std::string t = new_id("1//fake-refresh-");
  refresh_tokens[t] = email;
  return t;
}

const Account* GoogleState::account(const std::string& email) const {
  for (const auto& a : accounts)
    if (a.email == email) return &a;
  return nullptr;
}

// The header must start with "Bearer " exactly. A token whose email is no longer among the
// accounts also gives nullptr, and so a 401.
const Account* GoogleState::bearer_account(const httplib::Request& req) const {
  std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (auth.rfind(prefix, 0) != 0) return nullptr;
  auto it = access_tokens.find(auth.substr(prefix.size()));
  return it == access_tokens.end() ? nullptr : account(it->second);
}

void reply_json(httplib::Response& res, const json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

void reply_google_error(httplib::Response& res, int status, const std::string& message, const std::string& status_text) {
  reply_json(res,
             {{"error",
               {{"code", status},
                {"message", message},
                {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", status_text}}})},
                {"status", status_text}}}},
             status);
}

const Account* require_bearer(const GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  const Account* a = state.bearer_account(req);
  if (!a)
    reply_google_error(res, 401,
                       "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
                       "other valid authentication credential.",
                       "UNAUTHENTICATED");
  return a;
}

void install_google_fake(FakeServer& server, GoogleState& state) {
  // One request per connection: a stopping fake never waits out a client's idle connection.
  server.http().set_keep_alive_max_count(1);
  // Enough workers that slow answers (latency, a rule's delay) run side by side as Google's would.
  server.http().new_task_queue = [] { return new httplib::ThreadPool(128); };
  // latency_ms is atomic, so the latency control can change it while answers are waiting. Control
  // paths are never delayed.
  server.on_reply([&state](const httplib::Request& req, httplib::Response&) {
    int ms = state.latency_ms.load();
    if (ms > 0 && req.path.rfind("/__control/", 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  install_oauth_routes(server, state);
  install_data_routes(server, state);
  install_reporting_routes(server, state);
  // The analytics routes keep their own rules and do not use this state.
  install_analytics_routes(server);
  install_control_routes(server, state);
}

}  // namespace fakes::google
