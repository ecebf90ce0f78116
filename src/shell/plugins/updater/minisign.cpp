/*
 * Parses minisign-format public keys and signature files and checks a package against them with
 * libsodium's Ed25519, and on the publisher's side makes keys, signature files and the one-line
 * secret key text. Both public forms are base64 of multi-line text whose second line is itself
 * base64 of fixed-size binary fields, so parsing decodes twice and checks exact byte counts.
 * Signing and verifying must agree on the field order: algorithm, key id, signature, then a second
 * signature over the first signature plus the trusted comment. Every libsodium entry point first
 * calls ensure_sodium.
 */
#include "shell/plugins/updater/minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "core/base64.hpp"

namespace shell::updater {

namespace {
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kSecretPrefix = "quorvantis-update-secret-key:";

// sodium_init returns 1 when already initialised, so calling this before each operation is
// harmless; only a negative result aborts.
void ensure_sodium() {
  if (sodium_init() < 0) std::abort();  // no usable random source: nothing here could be trusted
}

// Lines split at "\n"; a "\r" before it is dropped (files written on other systems).
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final "\n" yields no empty last line: for "a\nb\n", start reaches the size after "b" and the
  // loop ends with two lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string to_string(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string key_id_hex(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number
  std::string out;
  // Bytes are printed from index 7 down to 0, so id {01 00 00 00 00 00 00 02} prints as
  // "0200000000000001".
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[i]);
  return out;
}

core::Result<PublicKey> parse_public_key(std::string_view config_text) {
  auto fail = [](const char* why) { return core::err(fmt::format("the update public key is malformed: {}", why)); };
  auto text = core::base64_decode(config_text);
  if (!text) return fail("not base64");
  auto lines = split_lines(*text);
  if (lines.size() < 2 || lines[0].rfind(kUntrusted, 0) != 0) return fail("no comment line");
  auto raw = core::base64_decode(lines[1]);
  // 42 bytes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte Ed25519 public key,
  // copied out below at offsets 2 and 10.
  if (!raw || raw->size() != 42) return fail("the key line is not 42 bytes of base64");
  if (raw->compare(0, 2, "Ed") != 0) return fail("not an Ed25519 key");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

core::Status verify_package_signature(std::string_view package, std::string_view signature_base64,
                                      const PublicKey& key) {
  ensure_sodium();
  auto fail = [](const std::string& why) { return core::err("the update signature is not valid: " + why); };
  auto text = core::base64_decode(signature_base64);
  if (!text) return fail("the signature is not base64");
  auto lines = split_lines(*text);
  if (lines.size() < 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return fail("the signature file is malformed");
  auto sig = core::base64_decode(lines[1]);
  // 74 bytes are the 2-byte algorithm tag, the 8-byte key id and the 64-byte signature starting at
  // offset 10.
  if (!sig || sig->size() != 74) return fail("the signature line is malformed");
  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail("unknown signature algorithm");
  KeyId id;
  std::memcpy(id.data(), sig->data() + 2, 8);
  // Comparing ids first gives a readable error naming both keys instead of a bare verification
  // failure.
  if (id != key.key_id)
    return fail(fmt::format("it was made with key {} but the program trusts key {}", key_id_hex(id),
                            key_id_hex(key.key_id)));
  const unsigned char* signature = bytes(*sig) + 10;

  std::string message;
  // "ED" signs the 64-byte BLAKE2b digest of the package rather than the package itself, so the
  // digest is rebuilt here the same way sign_package builds it.
  if (alg == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes(package), package.size(), nullptr, 0);
    message = to_string(digest, sizeof digest);
  } else {
    message = std::string(package);
  }
  if (crypto_sign_verify_detached(signature, bytes(message), message.size(), key.key.data()) != 0)
    return fail("the package does not match its signature");

  auto global = core::base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("the trusted comment signature is malformed");
  // The global signature covers the package signature followed by the comment text without its
  // prefix, so the trusted comment cannot be moved to another signature or edited.
  std::string signed_comment = to_string(signature, 64) + lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) != 0)
    return fail("the trusted comment does not match its signature");
  return {};
}

SigningKey::~SigningKey() { sodium_memzero(secret_key.data(), secret_key.size()); }

SigningKey generate_signing_key() {
  ensure_sodium();
  SigningKey k;
  // The key id is random bytes, not derived from the key; it only lets a verifier name which key a
  // signature claims.
  randombytes_buf(k.key_id.data(), k.key_id.size());
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string public_key_config_text(const SigningKey& key) {
  std::string raw = "Ed" + to_string(key.key_id.data(), 8) + to_string(key.public_key.data(), 32);
  std::string text = fmt::format("{}minisign public key: {}\n{}\n", kUntrusted, key_id_hex(key.key_id),
                                 core::base64_encode(raw));
  // The key text is encoded again as a whole, so the result is a single line suitable for
  // configuration.
  return core::base64_encode(text);
}

std::string sign_package(std::string_view package, const SigningKey& key, std::string_view trusted_comment,
                         bool prehashed) {
  ensure_sodium();
  std::string message;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes(package), package.size(), nullptr, 0);
    message = to_string(digest, sizeof digest);
  } else {
    message = std::string(package);
  }
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, bytes(message), message.size(), key.secret_key.data());
  std::string signed_comment = to_string(sig, 64) + std::string(trusted_comment);
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, bytes(signed_comment), signed_comment.size(), key.secret_key.data());
  // The tag is chosen to match how the message was built, which is how the verifier knows whether
  // to hash first.
  std::string line = std::string(prehashed ? "ED" : "Ed") + to_string(key.key_id.data(), 8) + to_string(sig, 64);
  std::string file = fmt::format("{}signature from the Quorvantis release key\n{}\n{}{}\n{}\n", kUntrusted,
                                 core::base64_encode(line), kTrusted, trusted_comment,
                                 core::base64_encode(to_string(global, 64)));
  return core::base64_encode(file);
}

std::string secret_key_file_text(const SigningKey& key) {
  return std::string(kSecretPrefix) +
         core::base64_encode(to_string(key.key_id.data(), 8) + to_string(key.secret_key.data(), 64)) + "\n";
}

core::Result<SigningKey> parse_secret_key_file_text(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.empty() || lines[0].rfind(kSecretPrefix, 0) != 0) return core::err("not an update secret key file");
  auto raw = core::base64_decode(std::string_view(lines[0]).substr(kSecretPrefix.size()));
  // 72 bytes are the 8-byte key id followed by the 64-byte secret key.
  if (!raw || raw->size() != 72) return core::err("the update secret key file is damaged");
  SigningKey k;
  std::memcpy(k.key_id.data(), raw->data(), 8);
  std::memcpy(k.secret_key.data(), raw->data() + 8, 64);
  // The Ed25519 secret key carries its public half in its last 32 bytes.
  std::memcpy(k.public_key.data(), raw->data() + 40, 32);
  // The decoded copy holds the secret key too, so it is wiped before the result is returned.
  sodium_memzero(raw->data(), raw->size());
  return k;
}

}  // namespace shell::updater
