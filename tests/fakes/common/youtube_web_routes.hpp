#pragma once
// The fake of YouTube's web site: watch pages ("/watch?v=ID") and caption tracks ("/api/timedtext"),
// served from the real caption fixtures. Addresses in the pages point at the fake's own origin.
//
// Videos:
//   GJLlxj_dtq8  the real watch page (nine tracks); en -> handmade_edges.json3, en asr -> ytenglishhub_asr.json3
//   kZsVStYdmws  the real page of a video that requires login
//   json3Track1  one en track (fmt=srv3 in its address)          -> handmade_edges.json3
//   xmlCaption1  one en track (fmt=srv1, kept as it is)           -> yta_transcript.xml
//   vttCaption1  one en track (no fmt, no query)                  -> mkly_einstein.vtt
//   rollingAsr1  de, then en with kind asr                        -> srtparser_youtube_rolling.vtt
//   noCaptions1  a player response without captions
//   emptyBody01  one en track whose answer is an empty 200 body
//   captions429  one en track answered with 429
//   rateLimit01  the watch page itself answered with 429 (the site's captcha page)
//   foreignHost  one en track on another host
// Any other id: 404. Scripted replies of the frame (by path) take precedence.
#include <string>

#include "common/fake_server.hpp"

namespace fakes {

void install_youtube_web_routes(FakeServer& server, const std::string& fixtures_dir);

}  // namespace fakes
