/*
 * Registers the YouTube commands: each row pairs a command name with Async mode and a handler. The
 * handler reads its arguments by their camelCase names, calls one fetch or storage function and
 * turns the result into JSON. A missing or mistyped required argument, or a failing call, returns
 * its error through QV_TRY before any JSON is built; arguments read as std::optional may be
 * absent.
 */
#include "commands/registry.hpp"
#include "commands/youtube/channel_images.hpp"
#include "commands/youtube/channel_search.hpp"
#include "commands/youtube/channel_shorts.hpp"
#include "commands/youtube/channel_stats.hpp"
#include "commands/youtube/ytdlp_shorts.hpp"
#include "core/json_answer.hpp"

namespace commands {

// Appends to rows and keeps any rows already there.
void register_youtube_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"search_channels", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(query, args.get<std::string>("query"));
                    QV_TRY(api_key, args.get<std::string>("apiKey"));
                    QV_TRY(found, search_channels(query, api_key));
                    return core::to_json_array(found);
                  }});
  rows.push_back({"get_channel_details", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(api_key, args.get<std::string>("apiKey"));
                    QV_TRY(details, fetch_channel_details(channel_id, api_key));
                    return details.to_json();
                  }});
  rows.push_back({"get_channel_shorts", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    ChannelShortsRequest r;
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    // Every argument after channelId is optional here and is passed on as absent
                    // when not given.
                    QV_TRY(auth_token, args.get<std::optional<std::string>>("authToken"));
                    QV_TRY(max_results, args.get<std::optional<uint32_t>>("maxResults"));
                    QV_TRY(offset, args.get<std::optional<uint32_t>>("offset"));
                    QV_TRY(sort_by, args.get<std::optional<std::string>>("sortBy"));
                    // The braced list fills the request by position, so its order must match
                    // channelId, authToken, maxResults, offset and sortBy as the request declares
                    // them.
                    QV_TRY(shorts, get_channel_shorts({channel_id, auth_token, max_results, offset, sort_by}));
                    return core::to_json_array(shorts);
                  }});
  rows.push_back({"record_channel_stats", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    // Unlike get_channel_shorts, the token is required here, since a day without a
                    // stored row needs a fresh lookup.
                    QV_TRY(auth_token, args.get<std::string>("authToken"));
                    QV_TRY(row, record_channel_stats(channel_id, auth_token));
                    return row.to_json();
                  }});
  rows.push_back({"get_channel_stats_history", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    // Takes no token; the rows come back oldest day first as a JSON array.
                    QV_TRY(history, get_channel_stats_history(channel_id));
                    return core::to_json_array(history);
                  }});
  rows.push_back({"download_image_as_base64", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(image_url, args.get<std::string>("imageUrl"));
                    QV_TRY(data_url, download_image_as_base64(image_url));
                    // The data URL comes back as a bare JSON string.
                    return json(data_url);
                  }});
  rows.push_back({"fetch_channel_avatar", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(url, fetch_channel_avatar_url(channel_id));
                    return json(url);
                  }});
  rows.push_back({"fetch_channel_avatar_base64", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    QV_TRY(data_url, fetch_channel_avatar_base64(channel_id));
                    return json(data_url);
                  }});
  rows.push_back({"fetch_channel_avatars_base64", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    // With a single argument, the reader is built in place.
                    QV_TRY(channel_ids, CommandArgs(call).get<std::vector<std::string>>("channelIds"));
                    QV_TRY(found, fetch_channel_avatars_base64(channel_ids));
                    json out = json::object();
                    // The answer is an object keyed by channel id rather than an array; an id
                    // missing from found is missing from it too.
                    for (auto& [id, data_url] : found) out[id] = std::move(data_url);
                    return out;
                  }});
  rows.push_back({"get_top_shorts_by_views", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_id, args.get<std::string>("channelId"));
                    // count is required and caps the returned list after the sort by views.
                    QV_TRY(count, args.get<uint32_t>("count"));
                    QV_TRY(shorts, get_top_shorts_by_views(channel_id, count));
                    return core::to_json_array(shorts);
                  }});
}

}  // namespace commands
