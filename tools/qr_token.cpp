/*
 * Splits scanned text into salt and token, checks the form of both, and has the library decrypt
 * the token with a key text. parseTokenText returns only parts that passed isSalt and isToken;
 * openToken repeats neither check, so a TokenText filled in by hand must be checked first.
 */
#include "qr_token.h"

#include <KorvelSecurity.h>

#include <algorithm>

#include "hex.h"

namespace korvelsec {

namespace {

bool isAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool isSalt(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), isAlphanumeric);
}

bool isToken(std::string_view text) { return text.size() == 64 && fromHex(text).has_value(); }

std::optional<TokenText> parseTokenText(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TokenText parsed{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  // Accepted text is exactly 8 + 1 + 64 = 73 characters, so a trailing newline makes the token 65
  // long and is refused.
  if (!isSalt(parsed.salt) || !isToken(parsed.token)) return std::nullopt;
  return parsed;
}

std::string formatTokenText(const TokenText& text) { return text.salt + ":" + text.token; }

std::optional<std::string> openToken(const std::string& keyText, const TokenText& text) {
  // The library's reader refuses a wrong key, salt or damaged token with "", never a code.
  std::string code = KorvelSecurity::QRCodeDecrypt(keyText, text.salt, text.token);
  if (code.empty()) return std::nullopt;
  return code;
}

}  // namespace korvelsec
