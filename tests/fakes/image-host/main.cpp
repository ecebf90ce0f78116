// Loopback fake of YouTube's image hosts: channel pictures ("/avatar/{id}.png"), video thumbnails
// ("/vi/{id}/{name}.jpg") and a few test pictures: "/img/anim.gif", "/img/pic.webp", "/img/huge.jpg"
// (11 MiB), "/img/page.html" (not an image), "/img/moved.jpg" (a redirect to the PNG avatar of "moved").
// Every other path answers 404. Scripted replies of the fake-server frame come first.
//
//   fake-image-host [--port N]
#include <string>

#include "common/fake_server.hpp"

namespace {
std::string png() {
  std::string b("\x89PNG\r\n\x1A\n", 8);
  b += std::string("\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89", 25);
  return b;
}
std::string jpeg(size_t size = 64) {
  std::string b("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  b.resize(size, '\x42');
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  fakes::FakeServer server;
  server.http().set_tcp_nodelay(true);  // no Nagle stall between the header and body writes
  auto& h = server.http();
  h.Get(R"(/avatar/[A-Za-z0-9_-]+\.png)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(png(), "image/png");
  });
  h.Get(R"(/vi/[A-Za-z0-9_-]+/[a-z]+\.jpg)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg(), "image/jpeg");
  });
  h.Get("/img/anim.gif", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("GIF89a\x01\0\x01\0\0\0\0;", 13), "image/gif");
  });
  h.Get("/img/pic.webp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("RIFF\x1A\0\0\0WEBPVP8 ", 16), "image/webp");
  });
  h.Get("/img/huge.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg(11 * 1024 * 1024), "image/jpeg");
  });
  h.Get("/img/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>not a picture</body></html>", "text/html");
  });
  h.Get("/img/moved.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/avatar/moved.png");
  });
  return server.run_forever(fakes::port_from_args(argc, argv));
}
