#include "qr_token.h"

#include <KorvelSecurity.h>

#include <algorithm>

#include "failure.h"
#include "hex.h"
#include "input.h"

namespace korvelsec {

namespace {

// The library's fixed IV (see KorvelSecurity.h): part of the token format, so the reader
// must use the same 16 bytes.
constexpr char kFixedIv[] = "7F3A9C04E1B65D28";

constexpr std::size_t kCodeLength = 8;
constexpr std::size_t kBlockLength = 16;

bool isAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPrintable(char c) { return c >= 0x20 && c <= 0x7e; }

// The key is the first 32 hex digits of the MAC, taken as 32 ASCII bytes, exactly as
// QRCodeEncrypt derives it: message = key text, MAC key = salt.
std::string derivedKey(const std::string& keyText, const std::string& salt) {
  const std::string mac = KorvelSecurity::HmacSHA256Encrypt(keyText, salt);
  if (mac.size() != 64) fail_operation("the key could not be derived (HMAC-SHA256 failed)");
  return mac.substr(0, 32);
}

}  // namespace

bool isSalt(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), isAlphanumeric);
}

bool isToken(std::string_view text) { return text.size() == 64 && from_hex(text).has_value(); }

std::optional<TokenText> parseTokenText(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TokenText parsed{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  if (!isSalt(parsed.salt) || !isToken(parsed.token)) return std::nullopt;
  return parsed;
}

std::string formatTokenText(const TokenText& text) { return text.salt + ":" + text.token; }

std::optional<std::string> openToken(const std::string& keyText, const TokenText& text) {
  const std::string key = derivedKey(keyText, text.salt);
  const std::string ciphertext = from_hex(text.token).value_or(std::string());
  // AES256Decrypt needs room for the ciphertext plus one block.
  std::string block(ciphertext.size() + kBlockLength, '\0');
  const int length =
      KorvelSecurity::AES256Decrypt(bytes_of(ciphertext), count_of(ciphertext), bytes_of(key),
                                    reinterpret_cast<const unsigned char*>(kFixedIv),
                                    reinterpret_cast<unsigned char*>(block.data()));
  // A sealed block is the code and 8 filler characters; a wrong key almost never passes the
  // padding check, and the length and filler checks catch the rare case that does.
  if (length != static_cast<int>(kBlockLength)) return std::nullopt;
  if (!std::all_of(block.begin() + kCodeLength, block.begin() + kBlockLength, isPrintable))
    return std::nullopt;
  return block.substr(0, kCodeLength);
}

}  // namespace korvelsec
