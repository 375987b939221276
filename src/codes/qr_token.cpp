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
  unsigned char mac[kHmacSha256Size];
  const Wipe wipe_mac(mac, sizeof mac);
  if (!hmac_sha256(key_text.data(), key_text.size(), salt, kTokenSaltSize, mac)) {
    OPENSSL_cleanse(key, kTokenKeySize);
    return false;
  }
  // 32 digits render the first 16 bytes of the MAC.
  hex_lower_into(reinterpret_cast<char*>(key), mac, kTokenKeySize / 2);
  return true;
}

std::string seal_token(CipherSlot& slot, std::string& strKeyText, std::string& strCode,
                       std::string& strSalt) {
  // Our copies of the key text and the code are as secret as the key and block made of them,
  // and a code of the wrong size is refused with them wiped too.
  const Wipe wipe_key_text(strKeyText);
  const Wipe wipe_code(strCode);
  if (strCode.size() != kTokenCodeSize) return std::string();

  // One draw of 16 independent characters: the salt, then the filler of the block.
  char chars[kTokenSaltSize + kTokenBlockSize - kTokenCodeSize];
  const Wipe wipe_chars(chars, sizeof chars);
  if (!rand_code(chars, sizeof chars)) return std::string();
  const char* salt = chars;
  const char* filler = chars + kTokenSaltSize;

  unsigned char key[kTokenKeySize];
  const Wipe wipe_key(key, sizeof key);
  if (!token_key(strKeyText, salt, key)) return std::string();

  unsigned char block[kTokenBlockSize];
  const Wipe wipe_block(block, sizeof block);
  std::memcpy(block, strCode.data(), kTokenCodeSize);
  std::memcpy(block + kTokenCodeSize, filler, kTokenBlockSize - kTokenCodeSize);

  unsigned char cipher[kTokenCipherSize];
  // A token's key serves one salt: it is keyed afresh, and the slot keeps no copy of it to
  // match a later call's key against.
  slot.forget();
  const int sealed = cbc_encrypt(slot, kAes256Cbc, key, kFixedIv, block, sizeof block, cipher);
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
