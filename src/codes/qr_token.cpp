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
  char chars[korvel::rand_code_room(16)];
  const korvel::Wipe wipe_chars(chars, 16);
  if (!korvel::rand_code(chars, 16)) return std::string();
  const char* szSalt = chars;
  const char* filler = chars + 8;

  // The AES-256 key is the text of the MAC's first 32 hex digits, taken as ASCII bytes:
  // HmacSHA256Encrypt(strKeyText, salt) cut to 32 characters.
  unsigned char strAESKey[korvel::kTokenKeySize];
  const korvel::Wipe wipe_aes_key(strAESKey, sizeof strAESKey);
  if (!korvel::token_key(strKeyText.data(), strKeyText.size(), szSalt, strAESKey))
    return std::string();

  // The code and the filler make exactly one block.
  unsigned char strAESBlock[16];
  const korvel::Wipe wipe_block(strAESBlock, sizeof strAESBlock);
  std::memcpy(strAESBlock, strCode.data(), 8);
  std::memcpy(strAESBlock + 8, filler, 8);

  unsigned char cipher[32];
  if (korvel::cbc_encrypt(EVP_aes_256_cbc(), strAESKey, korvel::kFixedIv, strAESBlock,
                          sizeof strAESBlock, cipher) != static_cast<int>(sizeof cipher))
    return std::string();

  std::string strRes = korvel::hex_lower(cipher, sizeof cipher);
  strSalt.assign(szSalt, 8);  // only now: a call that fails leaves the salt alone
  return strRes;
}

}  // namespace KorvelSecurity
