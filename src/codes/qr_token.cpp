// The QR-code token: an 8-character code sealed under a salted, HMAC-derived AES-256 key.
#include <KorvelSecurity.h>

#include <cstring>

#include <openssl/evp.h>

#include "cipher/cbc.h"
#include "codes/rand.h"
#include "codes/token_key.h"
#include "common/fixed_iv.h"
#include "common/hex.h"
#include "common/ossl.h"

namespace KorvelSecurity {

std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt) {
  if (strCode.size() != 8) return std::string();
  // Our copies of the key text and the code are as secret as the key and block made of them.
  const korvel::Wipe wipe_key_text(strKeyText);
  const korvel::Wipe wipe_code(strCode);

  // One draw of 16 independent characters: the salt, then the filler of the block.
  char chars[16];
  const korvel::Wipe wipe_chars(chars, sizeof chars);
  if (!korvel::rand_code(chars, sizeof chars)) return std::string();
  const char* salt = chars;
  const char* filler = chars + 8;

  // The AES-256 key is the text of the MAC's first 32 hex digits, taken as ASCII bytes:
  // HmacSHA256Encrypt(strKeyText, salt) cut to 32 characters.
  unsigned char aes_key[korvel::kTokenKeySize];
  const korvel::Wipe wipe_aes_key(aes_key, sizeof aes_key);
  if (!korvel::token_key(strKeyText.data(), strKeyText.size(), salt, aes_key))
    return std::string();

  // The code and the filler make exactly one block.
  unsigned char block[16];
  const korvel::Wipe wipe_block(block, sizeof block);
  std::memcpy(block, strCode.data(), 8);
  std::memcpy(block + 8, filler, 8);

  unsigned char cipher[32];
  if (korvel::cbc_encrypt(EVP_aes_256_cbc(), aes_key, korvel::kFixedIv, block, sizeof block,
                          cipher) != static_cast<int>(sizeof cipher))
    return std::string();

  std::string token = korvel::hex_lower(cipher, sizeof cipher);
  strSalt.assign(salt, 8);  // only now: a call that fails leaves the salt alone
  return token;
}

}  // namespace KorvelSecurity
