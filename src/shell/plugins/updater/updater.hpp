#pragma once
// Application updates: the static update manifest, the package download with progress, the
// signature check and the replacement of the program file.
//
// Manifest (JSON): {"version": "1.0.1", "notes": "...", "pub_date": "...",
//                   "platforms": {"linux-x86_64": {"signature": "<base64 minisign file>", "url": "..."}}}
// Package: the new program file itself (an ELF executable), signed as it is downloaded. It is
// written beside the installed program, synced, made executable and renamed over it in one step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shell::updater {

struct UpdaterOptions {
  std::string manifest_url;
  std::string public_key;  // configuration form (base64 of the two-line key text)
  std::string current_version;
  std::filesystem::path target;  // the program file an update replaces
  std::chrono::milliseconds manifest_timeout{20000};
  std::chrono::milliseconds connect_timeout{15000};
  long stall_seconds = 30;  // a download that receives nothing for this long fails
  uint64_t max_package_bytes = 512ull << 20;
};

// From the effective configuration. The target is the running program's file, or
// QUORVANTIS_UPDATE_TARGET when set (development and tests only: lets an update replace a copy).
UpdaterOptions default_updater_options();

// The program file of this run (after an update has replaced it, the path of the new file).
std::filesystem::path installed_program_path();

// The manifest's platform key of this build, e.g. "linux-x86_64".
const char* platform_key();

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string signature;
  std::string url;
};

// Nothing when the manifest's version is not newer than the current one.
core::Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterOptions& options);

struct DownloadProgress {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// The package's bytes (not yet verified).
core::Result<std::string> download_package(const AvailableUpdate& update, const UpdaterOptions& options,
                                           const DownloadProgress& progress);

// Verifies the signature against the configured key, then replaces the target. Nothing is written
// unless the signature verifies.
core::Status install_package(std::string_view package, const AvailableUpdate& update, const UpdaterOptions& options);

}  // namespace shell::updater
