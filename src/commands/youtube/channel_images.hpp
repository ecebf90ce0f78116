#pragma once
// Channel pictures and other images as data URLs ("data:{mime};base64,{data}") that the web view shows
// without loading anything, and the per-channel avatar cache (table channel_avatars).
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/row_read.hpp"
#include "core/sqlite.hpp"

namespace commands {

// Image downloads present themselves as a browser.
inline constexpr const char* kBrowserUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Larger answers are refused rather than held in memory.
inline constexpr size_t kMaxImageBytes = 10 * 1024 * 1024;

// "image/jpeg", "image/png", "image/webp" or "image/gif" by the first bytes (JPEG when unknown).
std::string image_mime_type(std::string_view bytes);
std::string image_data_url(std::string_view bytes);

// Only http(s) addresses on the configured YouTube image hosts may be fetched for the page.
core::Status check_image_address(std::string_view url);

// Any image address of the page as a data URL.
core::Result<std::string> download_image_as_base64(const std::string& image_url);
// The channel's picture address, looked up through the backend (1 quota unit per readable reply).
core::Result<std::string> fetch_channel_avatar_url(const std::string& channel_id);
// The cached data URL when the pool exists and has one; else looked up, downloaded and cached.
core::Result<std::string> fetch_channel_avatar_base64(const std::string& channel_id);

// The cached data URL of the channel's picture, nothing when none is cached.
core::RowRead<std::string> query_cached_avatar_url(const core::SqliteConnection& conn, const std::string& channel_id);

// At most this many channels in one call of the many-channels form.
inline constexpr size_t kMaxAvatarBatch = 50;
// fetch_channel_avatar_base64 for each channel (a few at a time), in one call: channel id -> answer,
// for the channels that have one; a channel whose lookup fails is left out.
core::Result<std::map<std::string, std::string>> fetch_channel_avatars_base64(const std::vector<std::string>& channel_ids);

}  // namespace commands
