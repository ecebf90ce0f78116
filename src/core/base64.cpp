/*
 * Encodes and decodes base64 through libsodium. Decoding accepts only the standard padded
 * alphabet, and when libsodium refuses a text, the text is examined again here to give a reason.
 */
#include "core/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace core {

namespace {
std::string encode(std::string_view bytes, int variant) {
  // sodium_base64_encoded_len counts the terminating NUL, so the buffer is one byte longer than
  // the text.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

namespace {
bool is_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why libsodium refused a text (it only says that it did).
std::string refusal_reason(std::string_view text) {
  // The checks run in a fixed order: a foreign symbol, more than two '=', a data length of 4n+1,
  // then a total that is not a multiple of four. For example, "QUJ" has 3 data characters, 3 % 4
  // is 3, so it gives "Invalid padding". If all of these pass, the last symbol is blamed.
  size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  for (size_t i = 0; i < data_len; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!is_alphabet(c)) return fmt::format("Invalid symbol {}, offset {}.", c, i);
  }
  if (text.size() - data_len > 2) return "Invalid padding";
  if (data_len % 4 == 1) return "Invalid input length";
  if (text.size() % 4 != 0) return "Invalid padding";
  if (data_len > 0)
    return fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[data_len - 1]),
                       data_len - 1);
  return "Invalid input";
}
}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  auto r = base64_decode_or_reason(text);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

Result<std::string> base64_decode_or_reason(std::string_view text) {
  // Three bytes for every four characters, plus three, is room for any text that libsodium
  // accepts.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return err(refusal_reason(text));
  // A decode that stops before the last character leaves text unread, so it counts as a refusal
  // too.
  if (end != text.data() + text.size()) return err(refusal_reason(text));
  out.resize(len);
  return out;
}

}  // namespace core
