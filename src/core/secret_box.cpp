/*
 * Seals and opens secrets with XChaCha20-Poly1305. protect_value draws a fresh random nonce for
 * each value and stores it in front of the ciphertext. unprotect_value tries each of the given
 * keys in order and returns the plaintext from the first one that authenticates.
 */
#include "core/secret_box.hpp"

#include <sodium.h>

#include "core/base64.hpp"

namespace core::secret {

namespace {
// Authenticated as associated data, so a sealed value opens only when this same tag is supplied.
constexpr std::string_view kAssociated = "qvsec:v1";
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

// Wipes the key bytes when the key object ends.
SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }

std::string protect_value(std::string_view plain, const SecretKey& key) {
  // Sealing with an uninitialised library is never attempted; the process stops instead.
  if (sodium_init() < 0) std::abort();
  // For 10 plain bytes the buffer is 24 nonce + 10 + 16 tag = 50 bytes before base64.
  std::string sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                         crypto_aead_xchacha20poly1305_ietf_ABYTES,
                     '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &len,
                                             bytes(plain), plain.size(), bytes(kAssociated), kAssociated.size(),
                                             nullptr, nonce, key.bytes.data());
  return std::string(kProtectedPrefix) + core::base64_encode(sealed);
}

core::Result<std::string> unprotect_value(std::string_view value, const SecretKeys& keys) {
  // The value is returned unchanged without needing any key.
  if (value.substr(0, kProtectedPrefix.size()) != kProtectedPrefix) return std::string(value);
  auto fail = [] {
    return core::err("Failed to read a protected secret: the value is damaged or was protected with another key");
  };
  auto sealed = core::base64_decode(value.substr(kProtectedPrefix.size()));
  const size_t overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  // This check also guarantees that cipher_len is at least the tag size, so the size of plain
  // below cannot wrap.
  if (!sealed || sealed->size() < overhead) return fail();
  const auto* nonce = bytes(*sealed);
  const auto* cipher = nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  const size_t cipher_len = sealed->size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string plain(cipher_len - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  // The first key that authenticates wins; a damaged value or an unknown key falls through to
  // fail().
  for (const auto& key : keys.keys) {
    unsigned long long len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &len, nullptr,
                                                   cipher, cipher_len, bytes(kAssociated), kAssociated.size(), nonce,
                                                   key.bytes.data()) == 0) {
      plain.resize(len);
      return plain;
    }
  }
  return fail();
}

}  // namespace core::secret
