// The yt-dlp commands: channel listings and information, video metadata.
#include "commands/registry.hpp"
#include "commands/ytdlp/ytdlp_listings.hpp"
#include "core/json_answer.hpp"

namespace commands {

// Adds three asynchronous commands; each reads its named argument, calls the matching yt-dlp
// function and returns the result as JSON, while any argument or run error passes out unchanged
// through QV_TRY.
void register_ytdlp_commands(std::vector<CommandRow>& rows) {
  rows.push_back({"ytdlp_get_channel_videos", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    CommandArgs args(call);
                    QV_TRY(channel_url, args.get<std::string>("channelUrl"));
                    // "maxResults" may be absent; the listing then falls back to
                    // CHANNEL_VIDEOS_DEFAULT_MAX.
                    QV_TRY(max_results, args.get<std::optional<uint32_t>>("maxResults"));
                    QV_TRY(entries, ytdlp_get_channel_videos(channel_url, max_results));
                    return core::to_json_array(entries);
                  }});
  rows.push_back({"ytdlp_get_channel_info", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(channel_url, CommandArgs(call).get<std::string>("channelUrl"));
                    // A channel yt-dlp reports as missing comes back as the kYtdlpChannelNotFound
                    // error text, which the caller can tell apart from other failures.
                    QV_TRY(info, ytdlp_get_channel_info(channel_url));
                    return info.to_json();
                  }});
  rows.push_back({"ytdlp_get_video_metadata", CommandMode::Async, [](const CommandCall& call) -> core::Result<json> {
                    QV_TRY(video_id, CommandArgs(call).get<std::string>("videoId"));
                    QV_TRY(metadata, ytdlp_get_video_metadata(video_id));
                    return metadata.to_json();
                  }});
}

}  // namespace commands
