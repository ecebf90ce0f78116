#pragma once
// The YouTube addresses that yt-dlp runs and the transcript scraper use, built from the configured
// origins, and the checks that keep outside text from choosing where a request or a run goes.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace commands {

// The YouTube web site (watch pages, channel pages, caption tracks): QUORVANTIS_YOUTUBE_WEB_URL.
std::string youtube_web_base();
// YouTube's thumbnail image server: the first image origin (QUORVANTIS_YOUTUBE_IMAGE_URL).
std::string youtube_thumbnail_base();

// 11 characters of letters, digits, "_" and "-".
bool is_youtube_video_id(std::string_view id);
// Refuses anything else before it can reach a folder name, an address or a command line.
core::Status check_youtube_video_id(std::string_view id);

// Path parts taken from outside text are percent-encoded, so they cannot leave their path segment.
std::string watch_page_address(std::string_view video_id);
std::string channel_page_address(std::string_view channel_id);
std::string channel_shorts_address(std::string_view channel_id);
// A handle typed with or without its leading "@": base + "/@" + handle.
std::string handle_page_address(std::string_view handle);
std::string video_thumbnail_address(std::string_view video_id);

// http(s) address without user information whose scheme, host and port are those of `origin`.
bool is_on_origin(std::string_view url, std::string_view origin);
// On the configured YouTube web origin, or on one of the YouTube web site's own hosts.
bool is_youtube_address(std::string_view url);

}  // namespace commands
