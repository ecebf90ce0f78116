/*
 * Builds the backend relay addresses for channel search and lookup, and turns their replies into
 * ChannelSearchResult and ChannelDetails. search_channels makes two requests: a text search that
 * yields channel ids, then one statistics request covering all of them. summary_of converts the
 * items of that second reply, and the sort orders them. fetch_channel_details makes a single
 * lookup by id or handle. Each successful decode adds its quota units.
 */
#include "commands/youtube/channel_search.hpp"

#include <algorithm>

#include "commands/youtube/channel_id.hpp"
#include "commands/youtube/relay_request.hpp"
#include "commands/youtube/youtube_records.hpp"
#include "core/quota.hpp"
#include "core/unicode_text.hpp"
#include "core/url.hpp"

namespace commands {

core::json ChannelSearchResult::to_json() const {
  return {{"id", id},
          {"title", title},
          {"description", description},
          {"thumbnail", thumbnail},
          {"subscriber_count", subscriber_count},
          {"view_count", view_count},
          {"video_count", video_count}};
}

core::json ChannelDetails::to_json() const {
  core::json j = ChannelSearchResult::to_json();
  // An absent handle is written as null, after the base members.
  j["custom_url"] = custom_url ? core::json(*custom_url) : core::json(nullptr);
  return j;
}

namespace {
ChannelSearchResult summary_of(const YouTubeChannelItem& c) {
  // Counts come from the statistics strings through parse_count, and the thumbnail is
  // best_thumbnail_url's pick.
  return {c.id,
          c.snippet.title,
          c.snippet.description,
          best_thumbnail_url(c.snippet.thumbnails),
          parse_count(c.statistics.subscriber_count),
          parse_count(c.statistics.view_count),
          parse_count(c.statistics.video_count)};
}
}  // namespace

std::string channel_search_url(std::string_view query) {
  // The backend is asked for at most ten results.
  return core::backend_url("/api/youtube/search?part=snippet&type=channel&q=" + core::percent_encode(query) +
                           "&maxResults=10");
}

std::string channel_statistics_url(const std::vector<std::string>& channel_ids) {
  std::string joined;
  for (const auto& id : channel_ids) {
    // Ids are encoded one by one and joined with a bare comma, so ["a","b"] becomes id=a,b.
    if (!joined.empty()) joined += ',';
    joined += core::percent_encode(id);
  }
  return core::backend_url("/api/youtube/channels?part=snippet,statistics&id=" + joined);
}

std::string channel_lookup_url(std::string_view channel) {
  // A leading "@" selects the forHandle lookup with the "@" stripped, so "@name" gives
  // forHandle=name; anything else is sent as an id.
  if (!channel.empty() && channel.front() == '@')
    return core::backend_url("/api/youtube/channels?part=snippet,statistics&forHandle=" +
                             core::percent_encode(channel.substr(1)));
  return core::backend_url("/api/youtube/channels?part=snippet,statistics&id=" + core::percent_encode(channel));
}

core::Result<std::vector<ChannelSearchResult>> search_channels(const std::string& query, const std::string& api_key) {
  if (core::trim_white_space(query).empty()) return std::vector<ChannelSearchResult>{};
  if (api_key.empty()) return core::err(kNotAuthenticatedText);

  QV_TRY(found, get_youtube_relay_record<YouTubeSearchResponse>(channel_search_url(query), api_key,
                                                                 "Search request failed",
                                                                 "Failed to parse search response"));
  // The search costs 100 units, and the statistics request below costs one unit per id asked for.
  core::add_quota_usage("youtube/search", 100);
  std::vector<std::string> ids;
  if (found.items)
    for (const auto& item : *found.items)
      if (item.id.channel_id) ids.push_back(*item.id.channel_id);
  if (ids.empty()) return std::vector<ChannelSearchResult>{};

  QV_TRY(channels, get_youtube_relay_record<YouTubeChannelResponse>(channel_statistics_url(ids), api_key,
                                                                     "Channels request failed",
                                                                     "Failed to parse channels response"));
  core::add_quota_usage("youtube/channels", ids.size());
  std::vector<ChannelSearchResult> results;
  if (channels.items)
    for (const auto& c : *channels.items) results.push_back(summary_of(c));
  // The sort is stable: larger subscriber count first, then larger view count, and rows equal in
  // both keep the reply's order.
  std::stable_sort(results.begin(), results.end(), [](const ChannelSearchResult& a, const ChannelSearchResult& b) {
    if (a.subscriber_count != b.subscriber_count) return a.subscriber_count > b.subscriber_count;
    return a.view_count > b.view_count;
  });
  return results;
}

core::Result<ChannelDetails> fetch_channel_details(const std::string& channel, const std::string& token) {
  if (token.empty()) return core::err(kNotAuthenticatedText);
  bool by_handle = !channel.empty() && channel.front() == '@';
  // Handles skip the id check, but they are still percent-encoded into the address.
  if (!by_handle) QV_TRY_VOID(check_channel_id(channel));

  QV_TRY(reply, get_youtube_relay_record<YouTubeChannelResponse>(channel_lookup_url(channel), token,
                                                                  "Request failed", "Failed to parse response"));
  // The unit is counted once the reply decodes, before checking that it names a channel; only the
  // first item is used.
  core::add_quota_usage("youtube/channels", 1);
  if (!reply.items || reply.items->empty()) return core::err("Channel not found");
  const YouTubeChannelItem& c = reply.items->front();
  return ChannelDetails{summary_of(c), c.snippet.custom_url};
}

}  // namespace commands
