// Fake of the product web site's update service: the static update manifest and the signed package.
//
//   fake-update_server --secret-key FILE --package FILE [--version 1.0.1] [--mode good] [--chunk-delay-ms 0]
//
// --secret-key is a key file in the release tool's form (the test makes its own key pair and gives the
// program the public half). Modes of the manifest's signature:
//   good           signed with the given key
//   bad-signature  signed with the given key, but over other bytes than the package served
//   other-key      signed with a key pair of the fake's own
//   no-update      manifest version "1.0.0" (the current version)
// Control: POST /__update/config {"mode": "...", "version": "...", "chunk_delay_ms": N}; failures
// (500, slow answers) through the frame's POST /__control/script.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "common/fake_server.hpp"
#include "shell/plugins/updater/minisign.hpp"

using core::json;
using namespace shell::updater;

namespace {
struct State {
  std::mutex mu;
  std::string mode = "good";
  std::string version = "1.0.1";
  int chunk_delay_ms = 0;
};

std::string arg(int argc, char** argv, const std::string& name, std::string fallback = "") {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return argv[i + 1];
  return fallback;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string secret_text, package;
  if (!read_file(arg(argc, argv, "--secret-key"), secret_text) || !read_file(arg(argc, argv, "--package"), package)) {
    std::fprintf(stderr, "fake-update_server: --secret-key FILE and --package FILE are required\n");
    return 2;
  }
  auto key = parse_secret_key_file_text(secret_text);
  if (!key.ok()) {
    std::fprintf(stderr, "fake-update_server: %s\n", key.error().c_str());
    return 2;
  }
  const SigningKey& signing = key.value();
  const SigningKey other = generate_signing_key();
  State state;
  state.mode = arg(argc, argv, "--mode", state.mode);
  state.version = arg(argc, argv, "--version", state.version);
  state.chunk_delay_ms = std::stoi(arg(argc, argv, "--chunk-delay-ms", "0"));

  fakes::FakeServer server;
  server.http().Get("/updater.json", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state.mu);
    std::string comment = "timestamp:1700000000\tfile:quorvantis";
    std::string signature;
    if (state.mode == "bad-signature") {
      std::string other_bytes = package;
      other_bytes.back() ^= 0x01;
      signature = sign_package(other_bytes, signing, comment);
    } else if (state.mode == "other-key") {
      signature = sign_package(package, other, comment);
    } else {
      signature = sign_package(package, signing, comment);
    }
    json manifest = {{"version", state.mode == "no-update" ? "1.0.0" : state.version},
                     {"notes", "Faster start-up and fixes."},
                     {"pub_date", "2026-01-15T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"signature", signature}, {"url", server.origin() + "/package"}}},
                                    {"linux-aarch64", {{"signature", signature}, {"url", server.origin() + "/package"}}}}}};
    res.set_content(manifest.dump(), "application/json");
  });
  server.http().Get("/package", [&](const httplib::Request&, httplib::Response& res) {
    int delay = 0;
    {
      std::lock_guard lock(state.mu);
      delay = state.chunk_delay_ms;
    }
    res.set_content_provider(package.size(), "application/octet-stream",
                             [&package, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                               size_t n = std::min<size_t>(length, 16384);
                               return sink.write(package.data() + offset, n);
                             });
  });
  server.http().Post("/__update/config", [&](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(state.mu);
    state.mode = j.value("mode", state.mode);
    state.version = j.value("version", state.version);
    state.chunk_delay_ms = j.value("chunk_delay_ms", state.chunk_delay_ms);
    res.set_content("{}", "application/json");
  });
  return server.run_forever(fakes::port_from_args(argc, argv));
}
