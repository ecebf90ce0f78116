#include "core/startup_log.hpp"

#include <cstdio>
#include <ctime>
#include <string>

#include "core/paths.hpp"

namespace core {

std::optional<std::filesystem::path> startup_log_path() {
  auto dir = core::app_local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / kStartupLogFileName;
}

void append_startup_log(std::string_view message) {
  auto path = startup_log_path();
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);  // a failure still lets the open try

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S] ", &local);
  std::string entry = stamp;
  entry.append(message);
  entry.push_back('\n');

  // One write per entry, so entries of concurrent callers rarely interleave.
  std::FILE* f = std::fopen(path->c_str(), "ae");
  if (!f) return;
  std::fwrite(entry.data(), 1, entry.size(), f);
  std::fclose(f);
}

}  // namespace core
