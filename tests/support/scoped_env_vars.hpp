#pragma once
// Sets (or unsets) environment variables for the life of a scope and restores them afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvVars {
 public:
  // A value of nothing unsets the variable.
  explicit ScopedEnvVars(std::map<std::string, std::optional<std::string>> vars) {
    for (auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
  }
  ~ScopedEnvVars() {
    for (auto& [k, v] : saved_) {
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
  }
  ScopedEnvVars(const ScopedEnvVars&) = delete;
  ScopedEnvVars& operator=(const ScopedEnvVars&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
