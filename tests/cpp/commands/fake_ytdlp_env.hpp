#pragma once
// Points the program's yt-dlp lookup at the fake executable (build/fakes/fake-ytdlp) for one test,
// with its scenario and its record of runs in a temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include "core/json.hpp"
#include <sstream>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "support/child_process.hpp"

namespace testsupport {

inline std::string fake_ytdlp_path() { return std::string(QUORVANTIS_BUILD_DIR) + "/fakes/fake-ytdlp"; }

class FakeYtdlpEnv {
 public:
  explicit FakeYtdlpEnv(core::json rules = core::json::array()) {
    set_rules(std::move(rules));
    ::setenv("QUORVANTIS_YTDLP", fake_ytdlp_path().c_str(), 1);
    ::setenv("FAKE_YTDLP_SCENARIO", scenario_path().c_str(), 1);
    ::setenv("FAKE_YTDLP_RECORD", record_path().c_str(), 1);
    core::reload_service_config();
  }
  ~FakeYtdlpEnv() {
    ::unsetenv("QUORVANTIS_YTDLP");
    ::unsetenv("FAKE_YTDLP_SCENARIO");
    ::unsetenv("FAKE_YTDLP_RECORD");
    core::reload_service_config();
  }

  void set_rules(core::json rules) { std::ofstream(scenario_path()) << core::json{{"rules", rules}}.dump(); }

  // One record per run, in order: {"argv": [...], "env": {...}, "cwd", "pid", "stdin_bytes"}.
  std::vector<core::json> runs() const {
    std::vector<core::json> out;
    std::ifstream in(record_path());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(core::json::parse(line));
    return out;
  }
  std::vector<std::vector<std::string>> argvs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : runs()) out.push_back(r["argv"].get<std::vector<std::string>>());
    return out;
  }

  std::string scenario_path() const { return dir_.path() + "/scenario.json"; }
  std::string record_path() const { return dir_.path() + "/runs.jsonl"; }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Sets one environment variable for the life of the object and reloads the configuration.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
    core::reload_service_config();
  }
  ~ScopedEnv() {
    ::unsetenv(name_);
    core::reload_service_config();
  }

 private:
  const char* name_;
};

}  // namespace testsupport
