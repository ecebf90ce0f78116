// YouTube Data API v3 (channels and activities of the token's account) and the People API.
#include "google/google_fake.hpp"

namespace fakes::google {

namespace {
bool has_part(const std::string& parts, const std::string& name) {
  // Wrapping both sides in commas matches whole names only: "snippet,statistics" becomes
  // ",snippet,statistics,", which contains ",statistics," but would not match "stat".
  return ("," + parts + ",").find("," + name + ",") != std::string::npos;
}

// The lock is held for the whole answer; require_bearer has already written a 401 when it returns
// null. Only mine=true is accepted.
void channels(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  if (req.get_param_value("mine") != "true")
    return reply_google_error(res, 400, "No filter selected. Expected one of: mine, id, forHandle.", "INVALID_ARGUMENT");
  std::string parts = req.get_param_value("part");
  json items = json::array();
  // Each item is a copy, so erasing statistics never changes the stored account.
  for (json item : a->channels) {
    if (!has_part(parts, "statistics")) item.erase("statistics");
    if (has_part(parts, "brandingSettings") && item.contains("snippet"))
      item["brandingSettings"] = {{"channel", {{"title", item["snippet"].value("title", "")}}}};
    items.push_back(std::move(item));
  }
  json body = {{"kind", "youtube#channelListResponse"},
               {"etag", "etag-list"},
               {"pageInfo", {{"totalResults", items.size()}, {"resultsPerPage", 5}}}};
  if (!items.empty()) body["items"] = items;  // the API leaves "items" out when there are none
  reply_json(res, body);
}

void activities(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  // A valid token always gets an empty activity list.
  reply_json(res, {{"kind", "youtube#activityListResponse"},
                   {"items", json::array()},
                   {"pageInfo", {{"totalResults", 0}, {"resultsPerPage", 10}}}});
}

void people_me(GoogleState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mu);
  const Account* a = require_bearer(state, req, res);
  if (!a) return;
  // The connect flow never asks for a People scope, so Google refuses the probe.
  reply_google_error(res, 403, "Request had insufficient authentication scopes.", "PERMISSION_DENIED");
}
}  // namespace

void install_data_routes(FakeServer& server, GoogleState& state) {
  auto& http = server.http();
  http.Get("/youtube/v3/channels", [&state](const httplib::Request& q, httplib::Response& r) { channels(state, q, r); });
  http.Get("/youtube/v3/activities",
           [&state](const httplib::Request& q, httplib::Response& r) { activities(state, q, r); });
  http.Get("/v1/people/me", [&state](const httplib::Request& q, httplib::Response& r) { people_me(state, q, r); });
}

}  // namespace fakes::google
