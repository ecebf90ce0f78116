// At-rest protection of secrets: round trip, tampering, older plain rows, the private key file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base64.hpp"
#include "plugin_test_support.hpp"
#include "core/secret_box.hpp"
#include "core/secret_key_store.hpp"

namespace fs = std::filesystem;
using namespace core::secret;
using plugintest::call;
using core::json;

namespace {
mode_t mode_of(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

SecretKeyOptions file_only(const std::string& key_file) {
  SecretKeyOptions o;
  o.use_keyring = false;
  o.key_file = key_file;
  return o;
}
}  // namespace

TEST(SecretBox, ProtectsAndUnprotectsAndRefusesTamperedValues) {
  testsupport::TempDir dir;
  SecretKeys keys = load_secret_keys(file_only(dir.path() + "/secret/key")).value();
  SecretKeys other = load_secret_keys(file_only(dir.path() + "/other/key")).value();
  for (std::string plain : {std::string("1//0refresh-token"), std::string(""), std::string("ünïcødé \x01 secret")}) {
    std::string sealed = protect_value(plain, keys.keys.front());
    EXPECT_EQ(sealed.rfind("qvsec:v1:", 0), 0u);
    EXPECT_EQ(sealed.find(plain.empty() ? "\x02" : plain), std::string::npos);
    EXPECT_EQ(unprotect_value(sealed, keys).value(), plain);
    EXPECT_NE(protect_value(plain, keys.keys.front()), sealed);  // a fresh nonce every time

    std::string raw = *core::base64_decode(sealed.substr(9));
    for (size_t at : {size_t(0), size_t(30), raw.size() - 1}) {
      std::string bad = raw;
      bad[at] ^= 0x01;
      EXPECT_FALSE(unprotect_value("qvsec:v1:" + core::base64_encode(bad), keys).ok()) << at;
    }
    EXPECT_FALSE(unprotect_value(sealed, other).ok());
  }
  for (const char* broken : {"qvsec:v1:", "qvsec:v1:!!", "qvsec:v1:AAAA"}) {
    auto r = unprotect_value(broken, keys);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to read a protected secret: the value is damaged or was protected with another key");
  }
  // Rows written before protection existed read as they are.
  EXPECT_EQ(unprotect_value("plain-client-secret", keys).value(), "plain-client-secret");
}

TEST(SecretKeyStore, KeepsOneKeyInAPrivateFileWhenNoKeyringIsUsed) {
  testsupport::TempDir dir;
  ::umask(022);
  const std::string file = dir.path() + "/state/com.quorvantis.app/secret/key";
  SecretKeys first = load_secret_keys(file_only(file)).value();
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(fs::path(file).parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(file), 32u);
  // A later start reads the same key, so earlier values stay readable; a widened mode is narrowed again.
  std::string sealed = protect_value("token", first.keys.front());
  ::chmod(file.c_str(), 0644);
  SecretKeys second = load_secret_keys(file_only(file)).value();
  EXPECT_EQ(unprotect_value(sealed, second).value(), "token");
  EXPECT_EQ(mode_of(file), 0600u);
  // A key file that is a link is not followed.
  fs::remove(file);
  fs::create_symlink(dir.path() + "/elsewhere", file);
  EXPECT_FALSE(load_secret_keys(file_only(file)).ok());
}

TEST(SecretPlugin, RoundTripsThroughTheShellWithTheFileBackend) {
  plugintest::IsolatedApp app;
  auto sealed = call("plugin:secret|protect", {{"value", "client-secret-123"}});
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed.value().get<std::string>().rfind("qvsec:v1:", 0), 0u);
  EXPECT_EQ(call("plugin:secret|unprotect", {{"value", sealed.value()}}).value(), "client-secret-123");
  EXPECT_EQ(call("plugin:secret|unprotect", {{"value", "older plain row"}}).value(), "older plain row");
  EXPECT_EQ(mode_of(app.root() + "/state/com.quorvantis.app/secret/key"), 0600u);
}

// A keyring reset or a database copied from another computer: a value sealed under a key this
// computer no longer has reads as null, the others in the same read still open, and the log names
// the cause without the value.
TEST(SecretPlugin, AValueThatCannotBeOpenedReadsAsAbsentAndTheRestStillRead) {
  plugintest::IsolatedApp app;
  auto sealed = call("plugin:secret|protect", {{"value", "client-secret-123"}});
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  testsupport::TempDir elsewhere;
  SecretKeys other = load_secret_keys(file_only(elsewhere.path() + "/secret/key")).value();
  const std::string foreign = protect_value("secret-from-elsewhere", other.keys.front());

  testing::internal::CaptureStderr();
  auto read = call("plugin:secret|unprotect_each",
                   {{"values", {"1234-abc.apps.googleusercontent.com", sealed.value(), foreign, "qvsec:v1:AAAA"}}});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), json({"1234-abc.apps.googleusercontent.com", "client-secret-123", nullptr, nullptr}));
  EXPECT_NE(log.find("[secret] A stored secret cannot be read and counts as absent: Failed to read a protected "
                     "secret: the value is damaged or was protected with another key"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret-from-elsewhere"), std::string::npos);
  EXPECT_EQ(log.find(foreign.substr(9)), std::string::npos);
  EXPECT_EQ(call("plugin:secret|unprotect_each", {{"values", json::array()}}).value(), json::array());

  // One value alone still fails as before.
  auto alone = call("plugin:secret|unprotect", {{"value", foreign}});
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error(), "Failed to read a protected secret: the value is damaged or was protected with another key");
}
