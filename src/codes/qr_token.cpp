// The QR-code token: an 8-character code sealed under a salted, HMAC-derived AES-256 key, and
// the reader that opens it.
#include <KorvelSecurity.h>

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "cipher/cbc.h"
#include "codes/rand_code.h"
#include "common/fixed_iv.h"
#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hashes.h"

namespace {

constexpr std::size_t kCodeSize = 8;
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kBlockSize = 16;   // the code, then as many filler characters
constexpr std::size_t kCipherSize = 32;  // the block and a block of padding
constexpr std::size_t kKeySize = 32;

// The AES-256 key of a token: HMAC-SHA256 of the key text under the salt, its first 32
// lower-case hex digits taken as ASCII bytes, which is HmacSHA256Encrypt(key text, salt) cut
// to 32 characters. False when the MAC fails; key is then wiped.
bool token_key(const std::string& key_text, const char* salt, unsigned char* key) {
  unsigned char mac[korvel::kHmacSha256Size];
  const korvel::Wipe wipe_mac(mac, sizeof mac);
  if (!korvel::hmac_sha256(key_text.data(), key_text.size(), salt, kSaltSize, mac)) {
    OPENSSL_cleanse(key, kKeySize);
    return false;
  }
  // 32 digits render the first 16 bytes of the MAC.
  korvel::hex_lower_into(reinterpret_cast<char*>(key), mac, kKeySize / 2);
  return true;
}

}  // namespace

namespace KorvelSecurity {

std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt) {
  if (strCode.size() != kCodeSize) return std::string();
  // Our copies of the key text and the code are as secret as the key and block made of them.
  const korvel::Wipe wipe_key_text(strKeyText);
  const korvel::Wipe wipe_code(strCode);

  // One draw of 16 independent characters: the salt, then the filler of the block.
  char chars[kSaltSize + kBlockSize - kCodeSize];
  const korvel::Wipe wipe_chars(chars, sizeof chars);
  if (!korvel::rand_code(chars, sizeof chars)) return std::string();
  const char* salt = chars;
  const char* filler = chars + kSaltSize;

  unsigned char key[kKeySize];
  const korvel::Wipe wipe_key(key, sizeof key);
  if (!token_key(strKeyText, salt, key)) return std::string();

  unsigned char block[kBlockSize];
  const korvel::Wipe wipe_block(block, sizeof block);
  std::memcpy(block, strCode.data(), kCodeSize);
  std::memcpy(block + kCodeSize, filler, kBlockSize - kCodeSize);

  unsigned char cipher[kCipherSize];
  if (korvel::cbc_encrypt(EVP_aes_256_cbc(), key, korvel::kFixedIv, block, sizeof block, cipher) !=
      static_cast<int>(sizeof cipher))
    return std::string();

  std::string token = korvel::hex_lower(cipher, sizeof cipher);
  strSalt.assign(salt, kSaltSize);  // only now: a call that fails leaves the salt alone
  return token;
}

std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken) {
  // Our copy of the key text is as secret as the key made of it.
  const korvel::Wipe wipe_key_text(strKeyText);

  if (strSalt.size() != kSaltSize || !korvel::is_code_text(strSalt.data(), strSalt.size()))
    return std::string();
  unsigned char cipher[kCipherSize];
  if (strToken.size() != 2 * kCipherSize ||
      !korvel::hex_decode(strToken.data(), kCipherSize, cipher))
    return std::string();

  unsigned char key[kKeySize];
  const korvel::Wipe wipe_key(key, sizeof key);
  if (!token_key(strKeyText, strSalt.data(), key)) return std::string();

  // The padding check alone lets a wrong key through about once in 256 tries (a last byte of
  // 0x01); a sealed block is exactly 16 bytes, so its padding is a whole block of 0x10, which
  // a wrong key matches about once in 2^128, and the filler must be code characters.
  unsigned char block[kCipherSize];
  const korvel::Wipe wipe_block(block, sizeof block);
  const int n = korvel::cbc_decrypt(EVP_aes_256_cbc(), key, korvel::kFixedIv, cipher,
                                    static_cast<int>(sizeof cipher), block);
  if (n != static_cast<int>(kBlockSize) ||
      !korvel::is_code_text(reinterpret_cast<char*>(block) + kCodeSize, kBlockSize - kCodeSize))
    return std::string();
  return std::string(reinterpret_cast<char*>(block), kCodeSize);
}

}  // namespace KorvelSecurity
