/*
 * Fakes the YouTube Analytics reports, Data API videos.list and tokeninfo endpoints.
 * install_analytics_routes makes one Rules list and one in-flight counter, shared by pointer
 * between the control routes and the API routes, so rules posted through the control route change
 * the answers to later API requests. Each API handler first calls answer_by_rule, which takes the
 * first matching rule and uses up one of its answers. Only when no rule matches does the handler
 * check the bearer header and build a body from the query. Report requests are counted while they
 * run; a control route reads the peak and reset clears it.
 */
#include "google/analytics_routes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fakes::google {

using core::json;

namespace {

// An empty method or path matches any request. Each match lowers times by one and the rule is
// removed at zero; a rule whose times is zero or negative is never removed, so it answers every
// match.
struct Rule {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int times = 1;
  bool drop = false;
  int delay_ms = 0;  // the answer leaves this long after the request came
};

class Rules {
 public:
  // Absent fields keep their defaults. A body that is not a JSON string is serialized, so {"a":1}
  // is served as the text {"a":1}. Only the append is locked.
  void add(const json& j) {
    Rule r;
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    if (j.contains("query")) r.query = j["query"].get<std::map<std::string, std::string>>();
    r.status = j.value("status", 200);
    if (j.contains("body")) r.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
    r.content_type = j.value("content_type", "application/json");
    r.times = j.value("times", 1);
    r.drop = j.value("drop", false);
    r.delay_ms = j.value("delay_ms", 0);
    std::lock_guard lock(mu_);
    rules_.push_back(std::move(r));
  }
  void clear() {
    std::lock_guard lock(mu_);
    rules_.clear();
  }
  // Rules are tried in the order they were added, and the first match wins. Every query key of the
  // rule must be present with an equal value, while extra request parameters are ignored. The rule
  // is copied before it is erased, because erasing invalidates the iterator. With times 2, the
  // first match leaves 1 and the second match erases the rule.
  std::optional<Rule> take(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      if (!it->method.empty() && it->method != req.method) continue;
      if (!it->path.empty() && it->path != req.path) continue;
      bool match = true;
      for (const auto& [k, v] : it->query)
        if (!req.has_param(k) || req.get_param_value(k) != v) match = false;
      if (!match) continue;
      Rule r = *it;
      if (it->times > 0 && --it->times == 0) rules_.erase(it);
      return r;
    }
    return std::nullopt;
  }

 private:
  std::mutex mu_;
  std::vector<Rule> rules_;
};

// Answers by rule; false when no rule applies.
bool answer_by_rule(Rules& rules, const httplib::Request& req, httplib::Response& res) {
  auto rule = rules.take(req);
  if (!rule) return false;
  // The sleep runs after take has released the lock, so delayed answers to concurrent requests
  // overlap instead of queueing.
  if (rule->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->delay_ms));
  if (rule->drop) {
    // Port 1 on the loopback never listens: following this, the client gets no answer at all.
    res.status = 307;
    res.set_header("Location", "http://127.0.0.1:1" + req.path);
    return true;
  }
  res.status = rule->status;
  res.set_content(rule->body, rule->content_type);
  return true;
}

// Unlike reply_google_error in the shared state, this body has no "status" member.
json google_error(int code, const std::string& message, const std::string& reason) {
  return {{"error",
           {{"code", code},
            {"message", message},
            {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})}}}};
}

// Empty pieces are dropped, so "views,,likes" gives [views, likes] and an empty string gives an
// empty vector; reports relies on this to reject missing metrics.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Any metric whose name contains "Rate" is also treated as a float.
bool is_float_metric(const std::string& m) {
  return m == "estimatedMinutesWatched" || m == "averageViewDuration" || m == "estimatedRevenue" ||
         m == "viewerPercentage" || m == "averageViewPercentage" || m.find("Rate") != std::string::npos;
}

// The channel's figure of a metric over the whole range, split by `share` for a dimension value.
json metric_value(const std::string& metric, double share) {
  // A metric not in the table is based on 1.0. Only integer metrics are truncated: views with
  // share 0.6 gives 600, while views for one day of a seven-day range gives 1000/7 = 142.86, which
  // becomes 142.
  static const std::map<std::string, double> base = {
      {"views", 1000},         {"engagedViews", 800},           {"estimatedMinutesWatched", 1500.5},
      {"averageViewDuration", 42.5}, {"subscribersGained", 12}, {"subscribersLost", 3},
      {"estimatedRevenue", 4.56},    {"impressions", 5000},     {"shortsFeedImpressions", 4000},
      {"viewerPercentage", 100.0},   {"averageViewPercentage", 75.2}, {"likes", 90}, {"comments", 7}, {"shares", 4}};
  auto it = base.find(metric);
  double v = (it == base.end() ? 1.0 : it->second);
  // Averages stay the same for every row instead of being split.
  const bool averaged = metric == "averageViewDuration" || metric == "averageViewPercentage";
  if (!averaged) v *= share;
  if (is_float_metric(metric)) return v;
  return static_cast<int64_t>(v);
}

// Dimension values with their shares of the channel's figures.
std::vector<std::pair<std::vector<std::string>, double>> dimension_rows(const std::vector<std::string>& dims,
                                                                        const std::string& start, const std::string& end,
                                                                        std::string& error) {
  using namespace std::chrono;
  // Without dimensions there is a single row with no values and share 1.0, which holds the
  // channel's totals.
  if (dims.empty()) return {{{}, 1.0}};
  // Only the first dimension decides the rows. Later dimensions get headers, but the row loop
  // fills only as many values as the row holds; only ageGroup supplies two.
  const std::string& d = dims.front();
  if (d == "day") {
    auto parse = [](const std::string& s) -> std::optional<sys_days> {
      int y, m, dd;
      // The widths cap each field, and any trailing text after the day is ignored.
      if (std::sscanf(s.c_str(), "%4d-%2d-%2d", &y, &m, &dd) != 3) return std::nullopt;
      year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(dd)}};
      if (!ymd.ok()) return std::nullopt;
      return sys_days{ymd};
    };
    auto a = parse(start), b = parse(end);
    if (!a || !b) {
      // The same message is used whichever of the two dates fails to parse.
      error = "Invalid value at 'start_date'";
      return {};
    }
    std::vector<std::pair<std::vector<std::string>, double>> out;
    // The count is inclusive: 2024-05-01 to 2024-05-07 gives n = 7, so each day's share is 1/7.
    // When end is before start, the loop never runs and there are no rows.
    const double n = static_cast<double>((*b - *a).count() + 1);
    for (auto day = *a; day <= *b; day += days{1}) {
      year_month_day ymd{day};
      out.push_back({{fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                  static_cast<unsigned>(ymd.day()))},
                     1.0 / n});
    }
    return out;
  }
  if (d == "video") return {{{"vid_short_a"}, 0.6}, {{"vid_short_b"}, 0.3}, {{"vid_long_c"}, 0.1}};
  if (d == "country") return {{{"US"}, 0.5}, {{"GB"}, 0.3}, {{"IN"}, 0.2}};
  if (d == "insightTrafficSourceType") return {{{"SHORTS"}, 0.75}, {{"YT_SEARCH"}, 0.15}, {{"SUBSCRIBER"}, 0.1}};
  if (d == "ageGroup")
    return {{{"age18-24", "female"}, 0.2}, {{"age18-24", "male"}, 0.3}, {{"age25-34", "male"}, 0.5}};
  // An unknown dimension gets two made-up values split 70/30.
  return {{{d + "_A"}, 0.7}, {{d + "_B"}, 0.3}};
}

// Checks run in this order: rule, bearer prefix, ids, metrics, dates. The first failure answers
// with a Google error body.
void reports(Rules& rules, const httplib::Request& req, httplib::Response& res) {
  if (answer_by_rule(rules, req, res)) return;
  auto fail = [&](int status, const std::string& message, const std::string& reason) {
    res.status = status;
    res.set_content(google_error(status, message, reason).dump(), "application/json");
  };
  // Only the "Bearer " prefix is checked; any token after it is accepted.
  if (req.get_header_value("Authorization").rfind("Bearer ", 0) != 0)
    return fail(401, "Request is missing required authentication credential.", "required");
  const std::string ids = req.get_param_value("ids");
  if (ids.rfind("channel==", 0) != 0) return fail(400, "Invalid value at 'ids'", "invalid");
  const auto metrics = split(req.get_param_value("metrics"), ',');
  if (metrics.empty()) return fail(400, "Required parameter: metrics", "required");
  const auto dims = split(req.get_param_value("dimensions"), ',');
  std::string error;
  auto rows = dimension_rows(dims, req.get_param_value("startDate"), req.get_param_value("endDate"), error);
  if (!error.empty()) return fail(400, error, "invalid");
  const std::string filters = req.get_param_value("filters");
  // These filters give a result with column headers but no "rows" member.
  if (filters.find("video==vid_long_c") != std::string::npos || filters.find("video==unknown") != std::string::npos) rows.clear();

  json headers = json::array();
  for (const auto& d : dims) headers.push_back({{"name", d}, {"columnType", "DIMENSION"}, {"dataType", "STRING"}});
  for (const auto& m : metrics)
    headers.push_back({{"name", m}, {"columnType", "METRIC"}, {"dataType", is_float_metric(m) ? "FLOAT" : "INTEGER"}});
  json body = {{"kind", "youtubeAnalytics#resultTable"}, {"columnHeaders", headers}};
  // The "rows" member is left out entirely when there are no rows.
  if (!rows.empty()) {
    json out = json::array();
    for (const auto& [values, share] : rows) {
      json row = json::array();
      for (size_t i = 0; i < dims.size() && i < values.size(); ++i) row.push_back(values[i]);
      for (const auto& m : metrics) row.push_back(metric_value(m, share));
      out.push_back(row);
    }
    body["rows"] = out;
  }
  res.set_content(body.dump(), "application/json");
}

// Ids are taken from the comma-split id parameter; "unknown" is skipped, and each part adds its
// own member. Ids containing "long" get a duration of 4m10s and all others 45s.
void videos(Rules& rules, const FakeServer& server, const httplib::Request& req, httplib::Response& res) {
  if (answer_by_rule(rules, req, res)) return;
  if (req.get_header_value("Authorization").rfind("Bearer ", 0) != 0) {
    res.status = 401;
    res.set_content(google_error(401, "Request is missing required authentication credential.", "required").dump(),
                    "application/json");
    return;
  }
  const auto parts = split(req.get_param_value("part"), ',');
  auto has = [&](const char* p) { return std::find(parts.begin(), parts.end(), p) != parts.end(); };
  json items = json::array();
  for (const auto& id : split(req.get_param_value("id"), ',')) {
    if (id == "unknown") continue;
    json item = {{"kind", "youtube#video"}, {"etag", "etag-" + id}, {"id", id}};
    if (has("snippet")) {
      json thumbs = json::object();
      for (auto [size, w, h] : {std::tuple{"default", 120, 90}, {"medium", 320, 180}, {"high", 480, 360}})
        thumbs[size] = {{"url", fmt::format("{}/vi/{}/{}.jpg", server.origin(), id, size)}, {"width", w}, {"height", h}};
      item["snippet"] = {{"publishedAt", "2024-05-01T12:00:00Z"}, {"channelId", "UC_fake"},
                         {"title", "Video " + id},                {"thumbnails", thumbs}};
    }
    if (has("contentDetails"))
      item["contentDetails"] = {{"duration", id.find("long") != std::string::npos ? "PT4M10S" : "PT45S"},
                                {"dimension", "2d"}};
    if (has("statistics")) item["statistics"] = {{"viewCount", "1000"}, {"likeCount", "90"}, {"commentCount", "7"}};
    if (has("status")) item["status"] = {{"privacyStatus", "public"}};
    items.push_back(item);
  }
  json body = {{"kind", "youtube#videoListResponse"},
               {"etag", "list-etag"},
               {"items", items},
               {"pageInfo", {{"totalResults", items.size()}, {"resultsPerPage", items.size()}}}};
  res.set_content(body.dump(), "application/json");
}

// GET is routed here too, but the method check below always refuses it with 400. The reply is
// fixed and does not depend on the token's value.
void token_info(Rules& rules, const httplib::Request& req, httplib::Response& res) {
  if (answer_by_rule(rules, req, res)) return;
  // The token is read from the form body only; one in the address is refused.
  std::string token;
  httplib::Params form;
  httplib::detail::parse_query_text(req.body, form);
  if (auto it = form.find("access_token"); it != form.end()) token = it->second;
  const bool in_address = req.target.find("access_token") != std::string::npos;
  if (req.method != "POST" || token.empty() || in_address) {
    res.status = 400;
    res.set_content(R"({"error":"invalid_request","error_description":"Invalid Value"})", "application/json");
    return;
  }
  json body = {{"azp", "fake-client.apps.googleusercontent.com"},
               {"aud", "fake-client.apps.googleusercontent.com"},
               {"scope", "https://www.googleapis.com/auth/youtube.readonly https://www.googleapis.com/auth/yt-analytics.readonly"},
               {"exp", "1999999999"},
               {"expires_in", "3599"},
               {"access_type", "offline"}};
  res.set_content(body.dump(), "application/json");
}

}  // namespace

// How many report requests are being answered at once, and the most since the last reset.
struct ReportsInFlight {
  // The peak only rises between resets. A reset does not touch now, so requests running across a
  // reset still leave correctly.
  std::mutex mu;
  int now = 0, peak = 0;
  void enter() {
    std::lock_guard lock(mu);
    peak = std::max(peak, ++now);
  }
  void leave() {
    std::lock_guard lock(mu);
    --now;
  }
};

void install_analytics_routes(FakeServer& server) {
  auto rules = std::make_shared<Rules>();
  auto in_flight = std::make_shared<ReportsInFlight>();
  auto& http = server.http();
  // A single object is wrapped into a list. Invalid JSON parses to a discarded value, which is not
  // an array and so gets 400. New rules go after the existing ones.
  http.Post("/__control/analytics/rules", [rules](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (j.is_object()) j = json::array({j});
    if (!j.is_array()) {
      res.status = 400;
      return;
    }
    for (const auto& r : j) rules->add(r);
    res.set_content("{}", "application/json");
  });
  http.Post("/__control/analytics/reset", [rules, in_flight](const httplib::Request&, httplib::Response& res) {
    rules->clear();
    std::lock_guard lock(in_flight->mu);
    in_flight->peak = 0;
    res.set_content("{}", "application/json");
  });
  http.Get("/__control/analytics/peak", [in_flight](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(in_flight->mu);
    res.set_content(json{{"reports_in_flight", in_flight->peak}}.dump(), "application/json");
  });
  http.Get("/v2/reports", [rules, in_flight](const httplib::Request& req, httplib::Response& res) {
    // The counting brackets the rule's delay too, so a delayed rule keeps its request in flight
    // while it sleeps.
    in_flight->enter();
    reports(*rules, req, res);
    in_flight->leave();
  });
  // The server is captured by reference and must outlive its routes.
  http.Get("/youtube/v3/videos",
           [rules, &server](const httplib::Request& req, httplib::Response& res) { videos(*rules, server, req, res); });
  http.Post("/oauth2/v3/tokeninfo", [rules](const httplib::Request& req, httplib::Response& res) { token_info(*rules, req, res); });
  http.Get("/oauth2/v3/tokeninfo", [rules](const httplib::Request& req, httplib::Response& res) { token_info(*rules, req, res); });
}

}  // namespace fakes::google
