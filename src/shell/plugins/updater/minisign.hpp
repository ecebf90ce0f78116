#pragma once
// Update signatures in the minisign format (Ed25519). The publisher's public key is carried as the
// base64 of its two-line key text; a package's signature as the base64 of its signature file:
//   untrusted comment: <text>
//   base64(alg "Ed" | key id (8) | signature (64))      "ED": the signature is over BLAKE2b-512(package)
//   trusted comment: <text>
//   base64(signature over (signature | trusted comment text))
#include <array>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shell::updater {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

// `config_text`: base64 of "untrusted comment: ...\n" + base64("Ed" | key id | key) + "\n".
core::Result<PublicKey> parse_public_key(std::string_view config_text);

// Ok only when the key id matches, the package signature verifies and the trusted comment's signature verifies.
core::Status verify_package_signature(std::string_view package, std::string_view signature_base64,
                                      const PublicKey& key);

std::string key_id_hex(const KeyId& id);

// ---- the publisher's side (release tool, tests, the fake update server) ----

struct SigningKey {
  KeyId key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
  ~SigningKey();
};

SigningKey generate_signing_key();
// The 152-character configuration form of the public half.
std::string public_key_config_text(const SigningKey& key);
// The base64 of a signature file for `package`.
std::string sign_package(std::string_view package, const SigningKey& key, std::string_view trusted_comment,
                         bool prehashed = false);
// The private half as stored by the release tool: one line "quorvantis-update-secret-key:" + base64(id | secret key).
std::string secret_key_file_text(const SigningKey& key);
core::Result<SigningKey> parse_secret_key_file_text(std::string_view text);

}  // namespace shell::updater
