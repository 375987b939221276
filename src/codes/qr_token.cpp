// SPDX-License-Identifier: Apache-2.0
// The QR-code token: an 8-character code sealed under a salted, HMAC-derived AES-256 key.
#include "codes/qr_token.h"

#include <KorvelSecurity.h>

#include <cstring>

#include <openssl/crypto.h>

#include "cipher/cbc.h"
#include "codes/rand_code.h"
#include "common/fixed_iv.h"
#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hashes.h"

namespace korvel {

bool token_key(const std::string& key_text, const char* salt, unsigned char* key) {
  SecretArray<kHmacSha256Size> mac;
  if (!hmac_sha256(key_text.data(), key_text.size(), salt, kTokenSaltSize, mac.data())) {
    OPENSSL_cleanse(key, kTokenKeySize);
    return false;
  }
  // 32 digits render the first 16 bytes of the MAC.
  hex_lower_into(reinterpret_cast<char*>(key), mac.data(), kTokenKeySize / 2);
  return true;
}

std::string seal_token(CipherSlot& slot, std::string& strKeyText, std::string& strCode,
                       std::string& strSalt) {
  // A token's key serves one salt: the slot's held key is wiped as the call starts, refused
  // or not, the context is keyed afresh, and the slot keeps no copy of the token's key.
  slot.forget();
  // Our copies of the key text and the code are as secret as the key and block made of them,
  // and a code of the wrong size is refused with them wiped too.
  const Wipe wipe_key_text(strKeyText);
  const Wipe wipe_code(strCode);
  if (strCode.size() != kTokenCodeSize) return std::string();

  // One draw of 16 independent characters: the salt, then the filler of the block.
  SecretArray<kTokenSaltSize + kTokenBlockSize - kTokenCodeSize, char> chars;
  if (!rand_code(chars.data(), chars.size())) return std::string();
  const char* salt = chars.data();
  const char* filler = chars.data() + kTokenSaltSize;

  SecretArray<kTokenKeySize> key;
  if (!token_key(strKeyText, salt, key.data())) return std::string();

  SecretArray<kTokenBlockSize> block;
  std::memcpy(block.data(), strCode.data(), kTokenCodeSize);
  std::memcpy(block.data() + kTokenCodeSize, filler, kTokenBlockSize - kTokenCodeSize);

  unsigned char cipher[kTokenCipherSize];
  const int sealed = cbc_encrypt(slot, kAes256Cbc, key.data(), kFixedIv, block.data(),
                                 static_cast<int>(block.size()), cipher);
  slot.forget();
  if (sealed != static_cast<int>(sizeof cipher)) return std::string();

  std::string token = hex_lower(cipher, sizeof cipher);
  strSalt.assign(salt, kTokenSaltSize);  // only now: a call that fails leaves the salt alone
  return token;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt) {
  korvel::CipherSlot slot;
  return korvel::seal_token(slot, strKeyText, strCode, strSalt);
}

}  // namespace KorvelSecurity
