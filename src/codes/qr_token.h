// SPDX-License-Identifier: Apache-2.0
// The QR-code token's format, shared by the sealer (qr_token.cpp) and the reader
// (qr_reader.cpp).
#ifndef KORVEL_CODES_QR_TOKEN_H
#define KORVEL_CODES_QR_TOKEN_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <string>

#include "cipher/cipher_slot.h"

namespace korvel {

constexpr std::size_t kTokenCodeSize = KorvelSecurity::kQrCodeBytes;
constexpr std::size_t kTokenSaltSize = KorvelSecurity::kQrSaltChars;
// One AES block: the code, then filler characters to its end.
constexpr std::size_t kTokenBlockSize = KorvelSecurity::kAesBlockBytes;
// The block and a block of padding, as the token's hex digits render it.
constexpr std::size_t kTokenCipherSize = KorvelSecurity::kQrTokenChars / 2;
constexpr std::size_t kTokenKeySize = KorvelSecurity::kAes256KeyBytes;

// The AES-256 key of a token: HMAC-SHA256 of the key text under the 8 salt characters at
// salt, its first 32 lower-case hex digits taken as ASCII bytes, which is
// HmacSHA256Encrypt(key text, salt) cut to 32 characters. False when the MAC fails; key is
// then wiped.
bool token_key(const std::string& key_text, const char* salt, unsigned char* key);

// QRCodeEncrypt through the AES-256 encrypting slot (cipher/cipher_slot.h): the free function
// passes a slot of its own, CipherSession the one it keeps, which keeps the token key's
// schedule and no copy of it. The strings are the caller's own copies of the arguments,
// which this wipes.
std::string seal_token(CipherSlot& slot, std::string& strKeyText, std::string& strCode,
                       std::string& strSalt);

}  // namespace korvel

#endif
