// SPDX-License-Identifier: Apache-2.0
#include "token_text.h"

#include <KorvelSecurity.h>

#include <algorithm>

#include "hex_text.h"

namespace korvelsec {

namespace {

// Checks, splits and joins the salt and token text, and opens a token with the library. Parsing
// accepts only parts that pass both checks, which are the ones open_token expects of its caller.
bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool is_salt(std::string_view text) {
  return text.size() == KorvelSecurity::kQrSaltChars &&
         std::all_of(text.begin(), text.end(), is_alphanumeric);
}

bool is_token(std::string_view text) {
  return text.size() == KorvelSecurity::kQrTokenChars && from_hex(text).has_value();
}

std::optional<TokenText> parse_token_text(std::string_view text) {
  // The first colon splits the text, at index 8 when the salt has its 8 characters. A second colon
  // would fall into the token and fail its check as no hex digit.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TokenText parsed{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  if (!is_salt(parsed.salt) || !is_token(parsed.token)) return std::nullopt;
  return parsed;
}

std::string format_token_text(const TokenText& text) { return text.salt + ":" + text.token; }

std::optional<SecretString> open_token(const LibraryString& key_text, const TokenText& text) {
  // The library's reader refuses a wrong key, salt or damaged token with "", never a code.
  const LibraryString code(KorvelSecurity::QRCodeDecrypt(key_text.get(), text.salt, text.token));
  if (code.get().empty()) return std::nullopt;
  // Copied out here because the library's string is released when code leaves scope.
  return SecretString(code.get().data(), code.get().size());
}

}  // namespace korvelsec
