// The key of the QR-code token, shared by the sealer and the reader.
#ifndef KORVEL_CODES_TOKEN_KEY_H
#define KORVEL_CODES_TOKEN_KEY_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kTokenKeySize = 32;

// The AES-256 key of a token: HMAC-SHA256 of the key text under the 8-character salt, its
// first 32 lower-case hex digits taken as ASCII bytes (the first 32 characters of
// HmacSHA256Encrypt(key text, salt)). The raw MAC is wiped before the return. False when the
// MAC fails; key is then wiped.
bool token_key(const void* key_text, std::size_t key_text_len, const char* salt,
               unsigned char* key);

}  // namespace korvel

#endif
