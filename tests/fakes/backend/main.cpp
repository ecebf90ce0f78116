// Loopback fake of the maker's backend API, one file of routes per relay:
//   youtube_routes: the YouTube relay ("/api/youtube/search", "/channels", "/videos") and the ViewStats
//                   relay ("/api/viewstats/channel-stats-alltime") over a small catalogue, in the
//                   shapes of the real replies;
//   claude_routes:  the Claude relay (POST "/api/claude/chat");
//   voice_routes:   the ElevenLabs speech and voice-list relay, the Ai33 task relay and the audio
//                   address of finished Ai33 tasks.
// Scripted replies of the fake-server frame play failures (401, 429, 500, a body that is not JSON or
// not UTF-8, a slow answer, a dropped connection) ahead of these answers, one per request in order;
// the frame records every request with its exact body bytes.
//
//   fake-backend [--port N] [--image-host ORIGIN]
// ORIGIN is where the picture addresses of the replies point (the fake image host in tests).
// A request with an empty bearer token ("Bearer "), or without one except on "/api/youtube/channels",
// is answered 401 without an "error" member.
#include <string>

#include "backend/claude_routes.hpp"
#include "backend/voice_routes.hpp"
#include "backend/youtube_routes.hpp"
#include "common/fake_server.hpp"

int main(int argc, char** argv) {
  std::string image_host = "https://yt3.ggpht.com";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--image-host") image_host = argv[i + 1];
  fakes::FakeServer server;
  server.http().set_tcp_nodelay(true);  // no Nagle stall between the header and body writes
  // One request per connection, so that a scripted drop always ends a fresh connection.
  server.http().set_keep_alive_max_count(1);
  fakes::backend::register_youtube_routes(server.http(), image_host);
  fakes::backend::register_claude_routes(server.http());
  fakes::backend::register_voice_routes(server.http());
  return server.run_forever(fakes::port_from_args(argc, argv));
}
