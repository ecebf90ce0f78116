#pragma once
// The embedded web interface: Brotli-compressed files keyed by their path ("/index.html").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
  std::string_view key;
  const unsigned char* stored;  // Brotli stream
  size_t stored_size;
  size_t size;  // uncompressed
};

// Generated at build time from the web build.
const std::vector<AssetEntry>& asset_entries();
// "'sha256-...'" of every script file, for the page policy.
const std::vector<std::string>& script_hashes();

}  // namespace shell
