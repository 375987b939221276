// Opening a QR-code token: the reader's side of QRCodeEncrypt.
#include <KorvelSecurity.h>

#include <openssl/evp.h>

#include "cipher/cbc.h"
#include "codes/token_key.h"
#include "common/error_queue.h"
#include "common/fixed_iv.h"
#include "common/ossl.h"

namespace {

constexpr std::size_t kCodeSize = 8;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kCipherSize = 32;  // the block and a block of padding

// The characters RandCode draws, of which the salt and the filler are made.
bool is_code_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_code_text(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!is_code_char(p[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 ciphertext bytes of a token of exactly 64 hex digits, in either case.
bool parse_token(const std::string& token, unsigned char* cipher) {
  if (token.size() != 2 * kCipherSize) return false;
  for (std::size_t i = 0; i < kCipherSize; ++i) {
    const int high = hex_value(token[2 * i]);
    const int low = hex_value(token[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    cipher[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

}  // namespace

namespace KorvelSecurity {

std::string QRCodeDecrypt(std::string strKeyText, std::string strSalt, std::string strToken) {
  const korvel::ErrorQueueGuard error_queue;
  // Our copy of the key text is as secret as the key made of it.
  const korvel::Wipe wipe_key_text(strKeyText);

  if (strSalt.size() != korvel::kSaltSize || !is_code_text(strSalt.data(), strSalt.size()))
    return std::string();
  unsigned char cipher[kCipherSize];
  if (!parse_token(strToken, cipher)) return std::string();

  unsigned char key[korvel::kTokenKeySize];
  const korvel::Wipe wipe_key(key, sizeof key);
  if (!korvel::token_key(strKeyText.data(), strKeyText.size(), strSalt.data(), key))
    return std::string();

  // The padding check alone lets a wrong key through about once in 256 tries (a last byte of
  // 0x01); a sealed block is exactly 16 bytes, so its padding is a whole block of 0x10, which
  // a wrong key matches about once in 2^128, and the filler must be code characters.
  unsigned char block[kCipherSize];
  const korvel::Wipe wipe_block(block, sizeof block);
  const int n = korvel::cbc_decrypt(EVP_aes_256_cbc(), key, korvel::kFixedIv, cipher,
                                    static_cast<int>(sizeof cipher), block);
  if (n != static_cast<int>(kBlockSize) ||
      !is_code_text(reinterpret_cast<char*>(block) + kCodeSize, kBlockSize - kCodeSize))
    return std::string();
  return std::string(reinterpret_cast<char*>(block), kCodeSize);
}

}  // namespace KorvelSecurity
