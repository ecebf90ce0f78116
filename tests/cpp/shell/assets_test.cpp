// The embedded interface: lookups with fallbacks, content types, shared copies and the policy's script hashes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "core/base64.hpp"
#include "shell/assets/asset_provider.hpp"
#include "shell/assets/asset_table.hpp"
#include "support/child_process.hpp"

namespace {
// Returns the first key in table order that ends in ".js", or an empty string when there is none.
// The size check requires at least one character before the suffix.
std::string first_script_key() {
  for (const auto& e : shell::asset_entries())
    if (e.key.size() > 3 && e.key.substr(e.key.size() - 3) == ".js") return std::string(e.key);
  return {};
}
}  // namespace

// Every route without its own file, including the empty path, the root and a trailing slash, must
// be answered with /index.html as text/html with a policy attached.
TEST(Assets, RoutesAndMissingFilesAnswerTheEntryPage) {
  for (const char* path : {"/", "", "/research", "/channel/UC123", "/index.html", "/research/"}) {
    auto a = shell::serve_asset(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->key, "/index.html") << path;
    EXPECT_EQ(a->content_type, "text/html");
    ASSERT_TRUE(a->content_security_policy) << path;
  }
}

// A script key must be served as itself, typed text/javascript, with no policy, and with exactly
// the bytes that get_asset returns.
TEST(Assets, AScriptAnswersWithAScriptTypeAndNoPolicy) {
  std::string key = first_script_key();
  ASSERT_FALSE(key.empty());
  auto a = shell::serve_asset(key);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->key, key);
  EXPECT_EQ(a->content_type, "text/javascript");
  EXPECT_FALSE(a->content_security_policy);
  EXPECT_EQ(a->body, shell::get_asset(key).value());
}

// Groups entries by their `stored` pointer. The first key seen for a pointer records its bytes,
// and every later key with that pointer must return the same bytes. Each entry's length must also
// equal its recorded size.
TEST(Assets, KeysSharingOneStoredCopyAnswerTheSameBytes) {
  std::map<const unsigned char*, std::string> by_copy;
  for (const auto& e : shell::asset_entries()) {
    auto bytes = shell::get_asset(std::string(e.key));
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_EQ(bytes->size(), e.size);
    auto [it, fresh] = by_copy.emplace(e.stored, *bytes);
    if (!fresh) {
  EXPECT_EQ(it->second, *bytes) << e.key;
    }
  }
  // get_asset has no fallback, unlike serve_asset: an unknown path returns empty.
  EXPECT_FALSE(shell::get_asset("/no-such-file.png"));
}

// Hashes each stored script with SHA-256 and builds its policy source as 'sha256-<standard
// base64>', in quotes, exactly as it must appear in script-src.
TEST(Assets, PolicyCarriesTheSha256OfEveryServedScript) {
  ASSERT_GE(sodium_init(), 0);
  std::vector<std::string> expected;
  for (const auto& e : shell::asset_entries()) {
    if (e.key.size() < 3 || e.key.substr(e.key.size() - 3) != ".js") continue;
    std::string body = shell::get_asset(std::string(e.key)).value();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    expected.push_back("'sha256-" + core::base64_encode(std::string(reinterpret_cast<char*>(digest), sizeof digest)) + "'");
  }
  ASSERT_FALSE(expected.empty());
  auto page = shell::serve_asset("/");
  std::smatch m;
  std::string csp = *page->content_security_policy;
  // Captures the script-src value up to the next ';' or the end of the header.
  ASSERT_TRUE(std::regex_search(csp, m, std::regex("script-src ([^;]*)")));
  std::string script_src = m[1];
  EXPECT_EQ(script_src.rfind("'self'", 0), 0u) << script_src;
  for (const auto& h : expected) EXPECT_NE(script_src.find(h), std::string::npos) << h;
  // With 'self' first and one space before each hash, the space count equals the number of hashes.
  // For example, two scripts give "'self' 'sha256-A' 'sha256-B'" with two spaces, so any extra
  // source would change the count.
  EXPECT_EQ(std::count(script_src.begin(), script_src.end(), ' '), static_cast<long>(expected.size())) << script_src;
}

// Runs the table generator on a temporary dist folder that holds two identical 4000-byte files and
// one 4000-byte file with different content.
TEST(Assets, TheTableGeneratorStoresIdenticalFilesOnce) {
  testsupport::TempDir dist, out;
  std::filesystem::create_directories(dist.path() + "/assets");
  std::ofstream(dist.path() + "/index.html") << "<html><head></head></html>";
  std::ofstream(dist.path() + "/DarkThemeLogo.png") << std::string(4000, 'L');
  std::ofstream(dist.path() + "/assets/logo-abc.png") << std::string(4000, 'L');
  std::ofstream(dist.path() + "/LightThemeLogo.png") << std::string(4000, 'M');
  testsupport::ChildProcess gen({"/usr/bin/env", "node", QUORVANTIS_SOURCE_DIR "/scripts/embed-assets.mjs",
                                 dist.path(), out.path()});
  ASSERT_EQ(gen.wait(std::chrono::seconds(60)), 0) << gen.stderr_text();
  std::ifstream in(out.path() + "/asset_table.cpp");
  std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto stored_at = [&](const std::string& key) {
    std::smatch m;
    // Matches a table row of the form {"key", qv_assets_blob + N, M, 4000} and captures the
    // pointer expression with the number after it. A missing row yields "missing <key>", so a
    // missing key can never compare equal to a found one.
    std::regex re("\\{\"" + key + "\", (qv_assets_blob \\+ \\d+, \\d+), 4000\\}");
    return std::regex_search(table, m, re) ? m[1].str() : "missing " + key;
  };
  EXPECT_EQ(stored_at("/DarkThemeLogo.png"), stored_at("/assets/logo-abc.png"));
  EXPECT_NE(stored_at("/DarkThemeLogo.png"), stored_at("/LightThemeLogo.png"));
}
