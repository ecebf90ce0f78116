/*
 * Serves a fake YouTube Data API and ViewStats relay over a fixed catalogue of four channels and
 * 120 generated videos that all belong to the first channel. Each handler first calls
 * refuse_without_token, then reads query parameters, filters the static catalogue and answers
 * through reply_json. Picture addresses in every reply are built from the namespace-level
 * image_host, which register_youtube_routes overwrites, so the last registration in a process sets
 * it for every server.
 */
#include "backend/youtube_routes.hpp"

#include "core/json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "backend/session.hpp"

using core::json;

namespace fakes::backend {

namespace {
// Counts are kept as strings because channel_resource copies them into `statistics` unchanged.
struct Channel {
  std::string id, title, description, handle;
  std::optional<std::string> subscribers;  // hidden subscriber counts are absent
  std::string views, videos;
};

// `views` is numeric so search can sort by it; video_list turns it into a string only when
// replying.
struct Video {
  std::string id, channel_id, title, published_at, duration;
  int64_t views;
};

// Built once on first call; search and channel_list return matches in this order.
const std::vector<Channel>& channels() {
  static const std::vector<Channel> c = {
      {"UCcatsAlpha", "Cats Daily", "Short clips of cats", "@catsdaily", "9000", "120000", "340"},
      {"UCcatsBeta", "Cat Facts", "", "@catfacts", "5000", "20", "12"},
      {"UCcatsGamma", "Kitten TV", "Kittens all day", "@kittentv", "5000", "10", "8"},
      {"UCdogsDelta", "Dog Shorts", "Dogs", "@dogshorts", std::nullopt, "777", "3"},
  };
  return c;
}

// 120 videos for the first channel, a mix of Shorts and longer ones, newest first.
const std::vector<Video>& videos() {
  // The lambda runs once, on the first call, and the result is shared by every later call.
  static const std::vector<Video> v = [] {
    std::vector<Video> out;
    // Picked by i % 6, so every sixth video repeats a duration.
    const char* durations[] = {"PT45S", "PT2M10S", "PT60S", "PT59.9S", "PT1M1S", "PT12S"};
    for (int i = 0; i < 120; ++i) {
      char id[16], date[32];
      std::snprintf(id, sizeof id, "vidA%07d", i);
      // Dates fall strictly from newest to oldest: i=0 gives 2025-12-28, i=27 gives 2025-12-01,
      // i=28 gives 2025-11-28, and i=119 gives 2025-08-04.
      std::snprintf(date, sizeof date, "2025-%02d-%02dT12:00:00Z", 12 - (i / 28) % 12, 28 - i % 28);
      // Views are (i * 7919) % 100000: i=1 gives 7919, i=13 gives 2947, so a sort by views
      // reshuffles the list.
      out.push_back({id, "UCcatsAlpha", "Cat clip " + std::to_string(i), date, durations[i % 6],
                     static_cast<int64_t>((i * 7919) % 100000)});
    }
    return out;
  }();
  return v;
}

// Default origin; replaced by register_youtube_routes before any request is served.
std::string image_host = "https://yt3.ggpht.com";

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// All three sizes share one base address and differ only in the `s` query value.
json thumbnails(const std::string& base) {
  return {{"default", {{"url", base + "?s=88"}, {"width", 88}, {"height", 88}}},
          {"medium", {{"url", base + "?s=240"}, {"width", 240}, {"height", 240}}},
          {"high", {{"url", base + "?s=800"}, {"width", 800}, {"height", 800}}}};
}

json channel_resource(const Channel& c, bool with_statistics) {
  json item = {{"kind", "youtube#channel"},
               {"etag", "etag-" + c.id},
               {"id", c.id},
               {"snippet",
                {{"title", c.title},
                 {"description", c.description},
                 {"customUrl", c.handle},
                 {"publishedAt", "2019-04-01T00:00:00Z"},
                 {"thumbnails", thumbnails(image_host + "/avatar/" + c.id + ".png")},
                 {"localized", {{"title", c.title}, {"description", c.description}}}}}};
  // Statistics are added only when the caller asked for that part.
  if (with_statistics) {
    // A channel without a subscriber count gets hiddenSubscriberCount true and no subscriberCount
    // key at all, as Dog Shorts does.
    json s = {{"viewCount", c.views}, {"videoCount", c.videos}, {"hiddenSubscriberCount", !c.subscribers}};
    if (c.subscribers) s["subscriberCount"] = *c.subscribers;
    item["statistics"] = s;
  }
  return item;
}

// Empty pieces are skipped: "a,,b," gives {"a","b"} and "" gives nothing; `start <= s.size()` lets
// the last piece after the final comma be read.
std::vector<std::string> split_ids(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

void search(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  json items = json::array();
  json reply = {{"kind", "youtube#searchListResponse"}, {"regionCode", "US"}};
  if (req.get_param_value("type") == "channel") {
    std::string q = lower(req.get_param_value("q"));
    for (const auto& c : channels()) {
      std::string hay = lower(c.title + " " + c.description);
      bool hit = false;
      // The query is cut at spaces and '&'; a channel matches when any piece of two or more
      // characters occurs in its lower-cased title and description. "cat & dog" yields "cat" and
      // "dog", matching Cats Daily, Cat Facts and Dog Shorts; an empty query matches nothing.
      for (size_t p = 0; p < q.size();) {
        size_t e = q.find_first_of(" &", p);
        if (e == std::string::npos) e = q.size();
        std::string word = q.substr(p, e - p);
        if (word.size() >= 2 && hay.find(word) != std::string::npos) hit = true;
        p = e + 1;
      }
      if (hit)
        items.push_back({{"kind", "youtube#searchResult"},
                         {"id", {{"kind", "youtube#channel"}, {"channelId", c.id}}},
                         {"snippet",
                          {{"channelId", c.id},
                           {"title", c.title},
                           {"description", c.description},
                           {"thumbnails", thumbnails(image_host + "/avatar/" + c.id + ".png")},
                           {"publishedAt", "2019-04-01T00:00:00Z"}}}});
    }
  } else {
    // Any other `type` lists videos by exact channelId; only UCcatsAlpha has any, so other ids
    // give an empty page.
    std::vector<Video> list;
    for (const auto& v : videos())
      if (v.channel_id == req.get_param_value("channelId")) list.push_back(v);
    // stable_sort keeps the newest-first order among videos with equal views; without
    // order=viewCount the list stays newest first.
    if (req.get_param_value("order") == "viewCount")
      std::stable_sort(list.begin(), list.end(), [](const Video& a, const Video& b) { return a.views > b.views; });
    size_t page = 0;
    std::string token = req.get_param_value("pageToken");
    // Only tokens of the form "page-N" move past the first page; any other token reads page 0.
    if (token.rfind("page-", 0) == 0) page = std::stoul(token.substr(5));
    // Fifty per page: of 120 videos, page 0 holds 0–49, page 1 holds 50–99, page 2 holds 100–119.
    for (size_t i = page * 50; i < std::min(list.size(), page * 50 + 50); ++i)
      items.push_back({{"kind", "youtube#searchResult"},
                       {"id", {{"kind", "youtube#video"}, {"videoId", list[i].id}}},
                       {"snippet",
                        {{"title", list[i].title},
                         {"description", ""},
                         {"publishedAt", list[i].published_at},
                         {"thumbnails", thumbnails(image_host + "/vi/" + list[i].id + "/hqdefault.jpg")}}}});
    // A next token is given only while videos remain: on page 2, 3 * 50 = 150 is not below 120, so
    // none.
    if ((page + 1) * 50 < list.size()) reply["nextPageToken"] = "page-" + std::to_string(page + 1);
  }
  // totalResults counts only the items on this page.
  reply["pageInfo"] = {{"totalResults", items.size()}, {"resultsPerPage", 50}};
  reply["items"] = items;
  reply_json(res, reply);
}

void channel_list(const httplib::Request& req, httplib::Response& res) {
  // Unlike the other routes, a missing token is allowed here.
  if (refuse_without_token(req, res, /*token_optional=*/true)) return;
  // Any `part` value containing "statistics" turns statistics on.
  bool with_statistics = req.get_param_value("part").find("statistics") != std::string::npos;
  json items = json::array();
  if (req.has_param("forHandle")) {
    // The handle is expected without its '@' and compared case-insensitively: "CatsDaily" matches
    // "@catsdaily".
    std::string handle = lower(req.get_param_value("forHandle"));
    for (const auto& c : channels())
      if (lower(c.handle) == "@" + handle) items.push_back(channel_resource(c, with_statistics));
  } else {
    // Results follow the order of the requested ids, and an id given twice appears twice.
    for (const auto& id : split_ids(req.get_param_value("id")))
      for (const auto& c : channels())
        if (c.id == id) items.push_back(channel_resource(c, with_statistics));
  }
  json reply = {{"kind", "youtube#channelListResponse"}, {"pageInfo", {{"totalResults", items.size()}}}};
  if (!items.empty()) reply["items"] = items;  // YouTube leaves `items` out when nothing matched
  reply_json(res, reply);
}

void video_list(const httplib::Request& req, httplib::Response& res) {
  // Videos are found by id in the same way as channels; an unknown id is skipped silently.
  if (refuse_without_token(req, res)) return;
  json items = json::array();
  for (const auto& id : split_ids(req.get_param_value("id")))
    for (const auto& v : videos())
      if (v.id == id)
        items.push_back({{"kind", "youtube#video"},
                         {"id", v.id},
                         {"snippet",
                          {{"title", v.title},
                           {"publishedAt", v.published_at},
                           {"channelId", v.channel_id},
                           {"thumbnails", thumbnails(image_host + "/vi/" + v.id + "/hqdefault.jpg")}}},
                         {"statistics", {{"viewCount", std::to_string(v.views)}, {"likeCount", "3"}}},
                         {"contentDetails", {{"duration", v.duration}, {"definition", "hd"}}}});
  reply_json(res, {{"kind", "youtube#videoListResponse"}, {"items", items}});
}

void viewstats(const httplib::Request& req, httplib::Response& res) {
  if (refuse_without_token(req, res)) return;
  // Like forHandle, the name is matched against handles without the '@'.
  std::string name = lower(req.get_param_value("channelName"));
  bool known = false;
  for (const auto& c : channels()) known = known || lower(c.handle) == "@" + name;
  // An unknown channel gets a null `data` rather than an error status.
  if (!known) return reply_json(res, {{"data", nullptr}});
  json data = json::array();
  // Five daily points grow by 2000·d views and 10·d subscribers: d=1 gives 102000 and 8010, d=5
  // gives 130000 and 8150.
  int64_t views = 100000, subs = 8000;
  for (int d = 1; d <= 5; ++d) {
    views += 2000 * d;
    subs += 10 * d;
    // The date string holds one digit for the day, which suffices only while d stays at 5 or
    // below.
    data.push_back({{"date", "2025-03-0" + std::to_string(d) + "T00:00:00.000Z"},
                    {"subscriberCount", subs},
                    {"subscriberCountDelta", 10 * d},
                    {"viewCount", views},
                    {"viewCountDelta", 2000 * d},
                    {"videoCount", 300 + d},
                    {"videoCountDelta", 1},
                    {"isToday", d == 5}});
  }
  // The echoed channelName is the lower-cased form, not the text as sent.
  reply_json(res, {{"data", data}, {"channelName", name}});
}
}  // namespace


void register_youtube_routes(httplib::Server& server, const std::string& images) {
  // Set before the routes are added, so every handler builds pictures from this origin.
  image_host = images;
  server.Get("/api/youtube/search", search);
  server.Get("/api/youtube/channels", channel_list);
  server.Get("/api/youtube/videos", video_list);
  server.Get("/api/viewstats/channel-stats-alltime", viewstats);
}

}  // namespace fakes::backend
