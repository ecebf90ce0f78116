/*
 * Adds routes that imitate YouTube's watch page and caption download to a FakeServer. /watch
 * answers a fixture page, a 429 page or a generated page whose player response lists caption
 * tracks; /api/timedtext answers the caption fixture chosen by video id, language and kind.
 * Generated track addresses point back at the server's origin, read when each request is served,
 * and fixtures are read from disk on every request.
 */
#include "common/youtube_web_routes.hpp"

#include <map>

#include "common/fake_file_text.hpp"

namespace fakes {

namespace {
// An empty `kind` leaves the key out of the track's JSON.
struct Track {
  std::string lang, kind, query_tail;  // query_tail: the rest of the base address after "/api/timedtext"
};

std::string synthetic_page(const std::string& origin, const std::string& id, const std::vector<Track>& tracks,
                           bool with_captions) {
  std::string list;
  for (const auto& t : tracks) {
    if (!list.empty()) list += ",";
    std::string base = t.query_tail.rfind("http", 0) == 0 ? t.query_tail : origin + "/api/timedtext" + t.query_tail;
    // The name value holds braces and escaped quotes inside a JSON string, so the player response
    // cannot be cut out by brace counting that ignores strings.
    list += R"({"baseUrl":")" + base + R"(","name":{"simpleText":"x {braces} \"quoted\""},"languageCode":")" +
            t.lang + "\"" + (t.kind.empty() ? "" : R"(,"kind":")" + t.kind + "\"") + "}";
  }
  // Without captions the key is left out entirely, which differs from a present but empty track
  // list.
  std::string captions =
      with_captions ? R"(,"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[)" + list + "]}}" : "";
  return "<!DOCTYPE html><html><head><title>Video " + id +
         " - YouTube</title><meta property=\"og:title\" content=\"Video " + id +
         " &amp; friends\"></head><body><script>var ytInitialPlayerResponse = "
         R"({"playabilityStatus":{"status":"OK"})" +
         captions + R"(,"videoDetails":{"videoId":")" + id + R"("}};var meta = {};</script></body></html>)";
}
}  // namespace

void install_youtube_web_routes(FakeServer& server, const std::string& fixtures_dir) {
  auto fixture = [fixtures_dir](const std::string& name) { return read_whole_file(fixtures_dir + "/" + name); };
  // The pointer lets the handler ask for the origin per request, after start() has chosen the
  // port.
  FakeServer* srv = &server;

  server.http().Get("/watch", [srv, fixture](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.get_param_value("v");
    std::string origin = srv->origin();
    std::string page;
    if (id == "GJLlxj_dtq8") {
      page = fixture("yta_watch_surface_go.html");
      // Real YouTube addresses inside the fixture are rewritten so that links in the page lead
      // back to this fake.
      replace_every(page, "https://www.youtube.com", origin);
    } else if (id == "kZsVStYdmws") {
      page = fixture("yta_watch_login_required.html");
    } else if (id == "rateLimit01") {
      res.status = 429;
      res.set_content(fixture("yta_too_many_requests.html"), "text/html; charset=utf-8");
      return;
    } else {
      static const std::map<std::string, std::vector<Track>> tracks = {
          {"json3Track1", {{"en", "", "?v=json3Track1&lang=en&fmt=srv3"}}},
          {"xmlCaption1", {{"en", "", "?v=xmlCaption1&lang=en&fmt=srv1"}}},
          {"vttCaption1", {{"en", "", "/vttCaption1.vtt"}}},
          {"rollingAsr1", {{"de", "", "?v=rollingAsr1&lang=de"}, {"en", "asr", "?v=rollingAsr1&lang=en&kind=asr"}}},
          {"noCaptions1", {}},
          {"emptyBody01", {{"en", "", "?v=emptyBody01&lang=en"}}},
          {"captions429", {{"en", "", "?v=captions429&lang=en"}}},
          {"foreignHost", {{"en", "", "http://127.0.0.2:9/api/timedtext?v=foreignHost&lang=en"}}},
      };
      auto it = tracks.find(id);
      if (it == tracks.end()) {
        res.status = 404;
        res.set_content("no such video", "text/plain");
        return;
      }
      // Only noCaptions1 is served without a captions block; its track list is empty too.
      page = synthetic_page(origin, id, it->second, id != "noCaptions1");
    }
    res.set_content(page, "text/html; charset=utf-8");
  });

  auto captions = [fixture](const httplib::Request& req, httplib::Response& res) {
    // Without a `v` parameter the id is taken from the path as the 11 characters after the last
    // '/': "/api/timedtext/vttCaption1.vtt" gives "vttCaption1".
    std::string v = req.has_param("v") ? req.get_param_value("v") : req.path.substr(req.path.rfind('/') + 1, 11);
    std::string lang = req.get_param_value("lang");
    std::string kind = req.get_param_value("kind");
    std::string name;
    // GJLlxj_dtq8 needs lang=en, and rollingAsr1 answers only its asr track, so its German track
    // gets 404.
    if (v == "GJLlxj_dtq8" && lang == "en") name = kind == "asr" ? "ytenglishhub_asr.json3" : "handmade_edges.json3";
    else if (v == "json3Track1") name = "handmade_edges.json3";
    else if (v == "xmlCaption1") name = "yta_transcript.xml";
    else if (v == "vttCaption1") name = "mkly_einstein.vtt";
    else if (v == "rollingAsr1" && kind == "asr") name = "srtparser_youtube_rolling.vtt";
    // These two ids are checked after the name lookup and answer their fixed replies whatever
    // language or kind was asked.
    if (v == "emptyBody01") {
      res.set_content("", "text/plain");
    } else if (v == "captions429") {
      res.status = 429;
      res.set_content("slow down", "text/plain");
    } else if (name.empty()) {
      res.status = 404;
      res.set_content("", "text/plain");
    } else {
      res.set_content(fixture(name), "text/plain; charset=utf-8");
    }
  };
  server.http().Get("/api/timedtext", captions);
  // The .vtt path form shares the handler, which then reads the id from the path.
  server.http().Get(R"(/api/timedtext/[A-Za-z0-9_-]+\.vtt)", captions);
}

}  // namespace fakes
