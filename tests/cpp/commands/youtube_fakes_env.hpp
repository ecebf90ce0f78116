#pragma once
// One test's outside world for the transcript code: the fake YouTube web site in-process, the fake
// yt-dlp executable, and a private temporary folder (TMPDIR) whose leftovers the test can inspect.
#include <filesystem>
#include <string>
#include <vector>

#include "common/fake_server.hpp"
#include "common/youtube_web_routes.hpp"
#include "cpp/commands/fake_ytdlp_env.hpp"

namespace testsupport {

class YoutubeFakesEnv {
 public:
  explicit YoutubeFakesEnv(core::json ytdlp_rules = core::json::array())
      : ytdlp_(std::move(ytdlp_rules)), tmp_env_("TMPDIR", tmp_.path()) {
    fakes::install_youtube_web_routes(site_, std::string(QUORVANTIS_SOURCE_DIR) + "/tests/fixtures/captions");
    site_.start();
    web_env_ = std::make_unique<ScopedEnv>("QUORVANTIS_YOUTUBE_WEB_URL", site_.origin());
  }

  fakes::FakeServer& site() { return site_; }
  FakeYtdlpEnv& ytdlp() { return ytdlp_; }
  std::string origin() const { return site_.origin(); }
  std::string watch(const std::string& id) const { return site_.origin() + "/watch?v=" + id; }
  // What is left in the temporary folder.
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) out.push_back(e.path().filename().string());
    return out;
  }
  const std::string& temp_dir() const { return tmp_.path(); }

 private:
  TempDir tmp_;
  fakes::FakeServer site_;
  FakeYtdlpEnv ytdlp_;
  ScopedEnv tmp_env_;
  std::unique_ptr<ScopedEnv> web_env_;
};

}  // namespace testsupport
