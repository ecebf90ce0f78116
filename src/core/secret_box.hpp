#pragma once
// At-rest protection of the user's secrets (tokens, client secrets kept in the settings table):
// XChaCha20-Poly1305 under a 32-byte key that the operating system keeps for the user.
// Protected text: "qvsec:v1:" + base64(nonce (24) | ciphertext with tag).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace core::secret {

inline constexpr std::string_view kProtectedPrefix = "qvsec:v1:";

struct SecretKey {
  std::array<unsigned char, 32> bytes{};
  ~SecretKey();
};

// The key that protects new values first; older keys after it (values protected under them still read).
struct SecretKeys {
  std::vector<SecretKey> keys;
};

std::string protect_value(std::string_view plain, const SecretKey& key);
// A value without the prefix is returned unchanged (rows written before protection existed).
core::Result<std::string> unprotect_value(std::string_view value, const SecretKeys& keys);

}  // namespace core::secret
