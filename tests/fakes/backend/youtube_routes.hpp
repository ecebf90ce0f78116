#pragma once
// The YouTube relay ("/api/youtube/search", "/channels", "/videos") and the ViewStats relay
// ("/api/viewstats/channel-stats-alltime") over one small catalogue of channels and videos.
#include <httplib.h>

#include <string>

namespace fakes::backend {

// `image_host`: the origin the picture addresses of the replies point at.
void register_youtube_routes(httplib::Server& server, const std::string& image_host);

}  // namespace fakes::backend
