// SPDX-License-Identifier: Apache-2.0
// The text a QR symbol carries, and the token read from it with the library.
#ifndef KORVELSEC_TOKEN_TEXT_H
#define KORVELSEC_TOKEN_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "secret.h"

namespace korvelsec {

// What a QR symbol carries: "SALT:TOKEN", the 8-character salt, a colon and the 64 hex
// digits of the token.
struct TokenText {
  std::string salt;
  std::string token;
};

bool is_salt(std::string_view text);   // 8 characters from 0-9, A-Z, a-z
bool is_token(std::string_view text);  // 64 hex digits
std::optional<TokenText> parse_token_text(std::string_view text);
std::string format_token_text(const TokenText& text);

// The 8-byte code sealed into the token, or nothing when the key text, salt and token do not
// belong together. Expects is_salt(salt) and is_token(token).
std::optional<SecretString> open_token(const LibraryString& key_text, const TokenText& text);

}  // namespace korvelsec

#endif
