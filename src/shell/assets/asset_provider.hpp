#pragma once
// Answers a page request of the application's own origin from the embedded asset table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct ServedAsset {
  std::string key;           // the table key that answered
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // HTML only
};

// Placeholders that the shell fills with a fresh nonce in every HTML response.
inline constexpr const char* kStyleNoncePlaceholder = "__QV_STYLE_NONCE__";
inline constexpr const char* kScriptNoncePlaceholder = "__QV_SCRIPT_NONCE__";

// Raw lookup: decompressed bytes of one key, or nothing.
std::optional<std::string> get_asset(const std::string& key);

// The stored Brotli stream of one key, served as it is to a client that accepts "br".
std::optional<std::string_view> stored_asset_brotli(const std::string& key);

// Resolves `path` with the fallbacks (file, ".html", "/index.html", the entry page). Nothing only
// when even the entry page is missing.
std::optional<ServedAsset> serve_asset(const std::string& path);

// Adds the response's nonces and the script hashes to a policy text.
std::string policy_with_sources(const std::string& policy, const std::vector<std::string>& script_nonces,
                                const std::vector<std::string>& style_nonces);

}  // namespace shell
