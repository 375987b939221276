// The reader's side of the QR-code token, built from the library's public functions.
#ifndef KORVELSEC_QR_TOKEN_H
#define KORVELSEC_QR_TOKEN_H

#include <optional>
#include <string>
#include <string_view>

namespace korvelsec {

// What a QR symbol carries: "SALT:TOKEN", the 8-character salt, a colon and the 64 hex
// digits of the token.
struct TokenText {
  std::string salt;
  std::string token;
};

bool isSalt(std::string_view text);   // 8 characters from 0-9, A-Z, a-z
bool isToken(std::string_view text);  // 64 hex digits
std::optional<TokenText> parseTokenText(std::string_view text);
std::string formatTokenText(const TokenText& text);

// The 8-byte code sealed into the token, or nothing when the key text, salt and token do not
// belong together. Expects isSalt(salt) and isToken(token).
std::optional<std::string> openToken(const std::string& keyText, const TokenText& text);

}  // namespace korvelsec

#endif
