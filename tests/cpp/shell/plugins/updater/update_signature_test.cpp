// Update signatures: only a package signed by the configured key, unchanged, verifies.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/semver.hpp"

using namespace shell::updater;

namespace {
// value() assumes the key text built from k always parses.
PublicKey public_half(const SigningKey& k) { return parse_public_key(public_key_config_text(k)).value(); }

// Decodes a signature, lets `edit` change its signature file's text, encodes it again.
std::string edit_signature_file(const std::string& sig, const std::function<void(std::string&)>& edit) {
  // The signature is base64 of a text signature file, and `edit` works on that decoded text.
  std::string text = *core::base64_decode(sig);
  edit(text);
  return core::base64_encode(text);
}
}  // namespace

TEST(UpdateSignature, PublicKeyHasTheConfiguredForm) {
  SigningKey k = generate_signing_key();
  std::string config = public_key_config_text(k);
  // 114 bytes are 38 groups of three, which base64 encodes as 38 × 4 = 152 characters.
  EXPECT_EQ(config.size(), 152u);
  std::string text = *core::base64_decode(config);
  ASSERT_EQ(text.size(), 114u);
  // The 40-character prefix is followed by the 16 hex digits of the key id at offsets 40 to 55, a
  // newline at 56, and then the 56-character key line with its own newline, for 57 + 57 = 114
  // bytes.
  EXPECT_EQ(text.substr(0, 40), "untrusted comment: minisign public key: ");
  EXPECT_EQ(text.substr(40, 16), key_id_hex(k.key_id));
  EXPECT_EQ(text[56], '\n');
  EXPECT_EQ(text.back(), '\n');
  PublicKey pk = public_half(k);
  EXPECT_EQ(pk.key_id, k.key_id);
  EXPECT_EQ(pk.key, k.public_key);
  // The release tool's secret key file gives back the same key.
  auto again = parse_secret_key_file_text(secret_key_file_text(k));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->public_key, k.public_key);
  EXPECT_EQ(again->key_id, k.key_id);
}

TEST(UpdateSignature, OnlyAnUnchangedPackageSignedByTheTrustedKeyVerifies) {
  SigningKey trusted = generate_signing_key();
  SigningKey other = generate_signing_key();
  // The key material is the same and only the first key id byte differs, so verification must rely
  // on the id as well.
  SigningKey same_key_other_id = trusted;
  same_key_other_id.key_id[0] ^= 0xff;
  const std::string package = std::string("\x7f" "ELF", 4) + std::string(5000, 'p');
  std::string flipped = package;
  // A single bit in the middle of the package is flipped.
  flipped[2500] ^= 0x04;
  const std::string comment = "timestamp:1700000000\tfile:quorvantis";
  // This one signature is reused in several cases, each of which changes a single input.
  const std::string good = sign_package(package, trusted, comment);

  struct Case {
    const char* name;
    std::string package, signature;
    bool verifies;
    std::string error_part;
  } cases[] = {
      {"good", package, good, true, ""},
      {"prehashed", package, sign_package(package, trusted, comment, true), true, ""},
      {"flipped bit in the package", flipped, good, false, "does not match its signature"},
      {"other key", package, sign_package(package, other, comment), false, "made with key"},
      {"trusted key under another key id", package, sign_package(package, same_key_other_id, comment), false,
       "made with key"},
      {"changed trusted comment", package,
       edit_signature_file(good, [](std::string& t) { t.replace(t.find("file:quorvantis"), 15, "file:quorvantiz"); }),
       false, "trusted comment"},
      {"not base64", package, "!!!", false, "not base64"},
      {"empty", package, "", false, "malformed"},
  };
  // Every case is checked against the trusted key's public half.
  PublicKey pk = public_half(trusted);
  for (const auto& c : cases) {
    auto r = verify_package_signature(c.package, c.signature, pk);
    EXPECT_EQ(r.ok(), c.verifies) << c.name;
    if (!r.ok()) {
  // Only a part of each error is required, so the rest of the wording may change.
  EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST(UpdateSignature, MalformedPublicKeysAreRefused) {
  SigningKey k = generate_signing_key();
  std::string text = *core::base64_decode(public_key_config_text(k));
  std::string wrong_alg = text;
  // The key line sits at offset 57 and is 56 characters long; its decoded first byte is set to 'X'
  // so that only the algorithm field is wrong.
  auto raw = *core::base64_decode(text.substr(57, 56));
  raw[0] = 'X';
  wrong_alg.replace(57, 56, core::base64_encode(raw));
  // Three faults are tested: invalid base64, text that has a single line, and a wrong algorithm;
  // each error must begin with the same prefix.
  for (const std::string& bad : {std::string("not base64!"), core::base64_encode("just one line\n"),
                                 core::base64_encode(wrong_alg)}) {
    auto r = parse_public_key(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("the update public key is malformed", 0), 0u);
  }
}

TEST(UpdateVersions, ComparesBySemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.0.1", "1.0.0", 1},       {"1.0.0", "1.0.0", 0},      {"0.9.9", "1.0.0", -1},
      {"1.10.0", "1.9.9", 1},      {"1.0.0-beta", "1.0.0", -1}, {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-1", "1.0.0-alpha", -1}, {"v2.0.0", "1.9.0", 1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  // compare_semver gives 1, 0 or -1: numeric parts compare as numbers (1.10.0 > 1.9.9), a
  // pre-release ranks below its release, numeric identifiers rank below alphanumeric ones, a
  // leading v is accepted, and build metadata is ignored.
  for (const auto& c : cases)
    EXPECT_EQ(compare_semver(parse_semver(c.a).value(), parse_semver(c.b).value()), c.expected) << c.a << " vs " << c.b;
  // Refused inputs include two or four parts, a leading zero, a non-numeric part, empty text and
  // an empty pre-release.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.x", "", "1.0.0-"}) EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}
