#pragma once
// A channel's Shorts listed through yt-dlp: one page of the Shorts tab, and the most viewed Shorts.
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/youtube/channel_short.hpp"
#include "commands/ytdlp/ytdlp_runner.hpp"
#include "core/result.hpp"

namespace commands {

inline constexpr uint32_t TOP_SHORTS_FETCH_LIMIT = 1000;

// One line of a "--flat-playlist --dump-json" listing; nothing when the line has no id.
std::optional<ChannelShort> channel_short_from_ytdlp(const core::json& line);

// Entries offset + 1 to offset + limit of the channel's Shorts tab, in tab order.
// Runs one prepared listing command and maps its JSON lines; failures carry the listing's texts.
core::Result<std::vector<ChannelShort>> run_shorts_listing(const YtdlpCommand& cmd);

core::Result<std::vector<ChannelShort>> fetch_shorts_via_ytdlp(const std::string& channel_id, uint32_t offset,
                                                               uint32_t limit);

// Up to 1000 Shorts of the channel, most viewed first (ties keep tab order), cut to `count`.
core::Result<std::vector<ChannelShort>> get_top_shorts_by_views(const std::string& channel_id, uint32_t count);

}  // namespace commands
