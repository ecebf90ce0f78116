/*
 * Lists the YouTube channels that an access token's account owns by asking the channels endpoint
 * twice with mine=true: first for snippet and statistics, then with branding and content-owner
 * parts as well. Each reply is decoded strictly into a ChannelListResponse, and
 * map_my_channel_item turns its items into OwnedChannel entries. A set of seen ids keeps a channel
 * that appears in both replies to a single entry, in first-seen order. Only the first request must
 * succeed. The People API and activities requests only add log lines, and the second channels
 * request only adds channels; failures in any of these three are passed over.
 */
#include "core/json.hpp"
#include "commands/youtube_oauth/own_channels.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "commands/youtube/youtube_records.hpp"
#include "commands/youtube_oauth/google_endpoints.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/log.hpp"
#include "core/strict_json.hpp"
#include "core/unicode_text.hpp"

namespace commands::youtube_oauth {

namespace {
// Unused members are still read, so that a wrong kind there makes the reply unreadable as well.
struct BrandingChannel {
  std::optional<std::string> title, description;
  // Both fields go through the reader, and finish yields the record or the reader's error.
  static core::Result<BrandingChannel> decode(const core::json& v) {
    core::RecordReader r(v, "BrandingChannel");
    BrandingChannel b;
    r.field("title", b.title);
    r.field("description", b.description);
    return r.finish(std::move(b));
  }
};
struct BrandingSettings {
  std::optional<BrandingChannel> channel;
  static core::Result<BrandingSettings> decode(const core::json& v) {
    core::RecordReader r(v, "BrandingSettings");
    BrandingSettings b;
    r.field("channel", b.channel);
    return r.finish(std::move(b));
  }
};
struct ContentOwnerDetails {
  std::optional<std::string> content_owner, time_linked;
  static core::Result<ContentOwnerDetails> decode(const core::json& v) {
    core::RecordReader r(v, "ContentOwnerDetails");
    ContentOwnerDetails c;
    r.field("contentOwner", c.content_owner);
    r.field("timeLinked", c.time_linked);
    return r.finish(std::move(c));
  }
};

// Builds the GET with google_api_get for the chosen API (YouTube Data unless told otherwise) and
// the bearer token. Callers check the reply's HTTP status themselves.
core::Result<core::HttpResponse> get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
                                     const std::string& access_token, GoogleApi api = GoogleApi::Data) {
  return core::http_client().send(google_api_get(api, path, query, access_token));
}

// insert().second is false for an id already in the set, so ids A,B followed by B,C give A,B,C. A
// reply without an items member adds nothing.
void append_new(const ChannelListResponse& reply, std::set<std::string>& seen, std::vector<OwnedChannel>& out) {
  if (!reply.items) return;
  for (const auto& item : *reply.items)
    if (seen.insert(item.id).second) out.push_back(map_my_channel_item(item));
}
}  // namespace

core::Result<ThumbnailInfo> ThumbnailInfo::decode(const core::json& v) {
  core::RecordReader r(v, "ThumbnailInfo");
  ThumbnailInfo t;
  r.field("url", t.url);
  return r.finish(std::move(t));
}

core::Result<Thumbnails> Thumbnails::decode(const core::json& v) {
  core::RecordReader r(v, "Thumbnails");
  Thumbnails t;
  // The JSON key is "default", held in default_ because default is a C++ keyword.
  r.field("default", t.default_);
  return r.finish(std::move(t));
}

core::Result<ChannelSnippet> ChannelSnippet::decode(const core::json& v) {
  core::RecordReader r(v, "ChannelSnippet");
  ChannelSnippet s;
  r.field("title", s.title);
  r.field("thumbnails", s.thumbnails);
  return r.finish(std::move(s));
}

core::Result<ChannelStatistics> ChannelStatistics::decode(const core::json& v) {
  core::RecordReader r(v, "ChannelStatistics");
  ChannelStatistics s;
  r.field("subscriberCount", s.subscriber_count);
  return r.finish(std::move(s));
}

// brandingSettings and contentOwnerDetails go into locals that are then dropped; they are read
// only so that a wrongly shaped member makes the item unreadable.
core::Result<ChannelItem> ChannelItem::decode(const core::json& v) {
  core::RecordReader r(v, "ChannelItem");
  ChannelItem c;
  std::optional<BrandingSettings> branding;
  std::optional<ContentOwnerDetails> owner;
  r.field("id", c.id);
  r.field("snippet", c.snippet);
  r.field("statistics", c.statistics);
  r.field("brandingSettings", branding);
  r.field("contentOwnerDetails", owner);
  return r.finish(std::move(c));
}

core::Result<ChannelListResponse> ChannelListResponse::decode(const core::json& v) {
  core::RecordReader r(v, "ChannelListResponse");
  ChannelListResponse c;
  r.field("items", c.items);
  return r.finish(std::move(c));
}

core::json OwnedChannel::to_json() const {
  return {{"id", id}, {"title", title}, {"thumbnail", thumbnail}, {"subscriber_count", subscriber_count}};
}

// The thumbnail is "" when the snippet has no default thumbnail. The subscriber count is 0 when
// statistics are absent; otherwise parse_count decides what the optional count text yields.
OwnedChannel map_my_channel_item(const ChannelItem& item) {
  return {item.id, item.snippet.title, item.snippet.thumbnails.default_ ? item.snippet.thumbnails.default_->url : "",
          item.statistics ? parse_count(item.statistics->subscriber_count) : 0};
}

// Reply bodies carry the account's personal data: the log gets statuses and sizes, never bodies.
core::Result<std::vector<OwnedChannel>> youtube_get_my_channels(const std::string& access_token) {
  std::vector<OwnedChannel> out;
  std::set<std::string> seen;

  core::diag("[YouTube API] Fetching owned channels (mine=true)...");
  // A request that gets no reply returns at once, with "Failed to fetch owned channels" as
  // context.
  QV_TRY(basic, get("/youtube/v3/channels", {{"part", "snippet,statistics"}, {"mine", "true"}}, access_token)
      .context("Failed to fetch owned channels"));
  // Any status outside 200–299 fails the whole call. The log shows only the status and the body
  // size, but the returned error text carries the full body.
  if (basic.status < 200 || basic.status > 299) {
    core::diag("[YouTube API] Error fetching owned channels: {} - {} bytes", core::http_status_text(basic.status),
               basic.body.size());
    return core::err("Failed to fetch owned channels: " + basic.body);
  }
  core::diag("[YouTube API] Owned channels response: {} bytes", basic.body.size());
  // When decoding fails, the error quotes at most the first 200 bytes of the body, as cut by
  // utf8_prefix_bytes.
  auto parsed = core::decode_json_strict<ChannelListResponse>(basic.body);
  if (!parsed.ok())
    return core::err(fmt::format("Failed to parse owned channels: {} - Response: {}", parsed.error(),
                                 core::utf8_prefix_bytes(basic.body, 200)));
  append_new(*parsed, seen, out);
  core::diag("[YouTube API] Found {} owned channels", out.size());

  core::diag("[YouTube API] Checking Google People API for linked accounts...");
  // This reply is only logged by status and size. Its body is never read, and a failed request is
  // passed over silently.
  if (auto people = get("/v1/people/me", {{"personFields", "metadata,names"}}, access_token, GoogleApi::People);
      people.ok())
    core::diag("[YouTube API] People API response ({}): {} bytes", core::http_status_text(people->status),
               people->body.size());

  core::diag("[YouTube API] Checking activities for brand account references...");
  if (auto activities = get("/youtube/v3/activities",
                            {{"part", "snippet,contentDetails"}, {"mine", "true"}, {"maxResults", "10"}}, access_token);
      activities.ok())
    core::diag("[YouTube API] Activities response ({}): {} bytes", core::http_status_text(activities->status),
               activities->body.size());

  core::diag("[YouTube API] Fetching all channels with extended parameters...");
  // The second channels request asks for up to 50 items and extra parts. A transport error, a
  // non-2xx status or an unreadable body here is skipped, so the channels from the first reply
  // still stand.
  auto extended = get("/youtube/v3/channels",
                      {{"part", "snippet,statistics,brandingSettings,contentOwnerDetails"},
                       {"mine", "true"},
                       {"maxResults", "50"}},
                      access_token);
  if (extended.ok()) {
    core::diag("[YouTube API] Extended channels response ({}): {} bytes", core::http_status_text(extended->status),
               extended->body.size());
    if (extended->status >= 200 && extended->status <= 299)
      if (auto more = core::decode_json_strict<ChannelListResponse>(extended->body); more.ok())
        append_new(*more, seen, out);
  }

  // The ids are gathered only for the log line below.
  std::vector<std::string> ids;
  for (const auto& c : out) ids.push_back(c.id);
  core::diag("[YouTube API] Total channels found: {}", out.size());
  core::diag("[YouTube API] Channel IDs: {}", ids);
  // An empty merged list becomes an error, so a successful result always holds at least one
  // channel.
  if (out.empty())
    return core::err(
        "No YouTube channels found for this account. Make sure you have a YouTube channel associated with your Google "
        "account.");
  return out;
}

}  // namespace commands::youtube_oauth
