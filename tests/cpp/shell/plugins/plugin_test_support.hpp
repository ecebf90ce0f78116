#pragma once
// In-process calls through the shell's one entry (access check included), and an isolated environment.
#include <stdlib.h>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include "core/json.hpp"
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/result.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/child_process.hpp"

namespace plugintest {

using core::json;

inline core::Result<json> call(const std::string& command, json args = json::object(),
                               shell::Caller caller = {"main", true}) {
  shell::register_shell_plugins();
  auto done = std::make_shared<std::promise<core::Result<json>>>();
  auto fut = done->get_future();
  shell::invoke(command, std::move(args), caller, [done](core::Result<json> r) { done->set_value(std::move(r)); });
  return fut.get();
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets variables for the life of the object and puts the old values back afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(k.c_str(), v.c_str(), 1);
    }
    core::reload_service_config();
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    core::reload_service_config();
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The application's folders inside a temp folder (HOME too, so the audio folder is HOME/Music).
class IsolatedApp {
 public:
  IsolatedApp() : env_(testsupport::isolated_app_env(dir_.path())) {}
  std::string root() const { return dir_.path(); }
  std::string exports() const { return dir_.path() + "/exports"; }
  std::string home() const { return dir_.path() + "/home"; }

 private:
  testsupport::TempDir dir_;
  ScopedEnv env_;
};

}  // namespace plugintest
