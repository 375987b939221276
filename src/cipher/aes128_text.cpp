// SPDX-License-Identifier: Apache-2.0
// The text cipher: AES-128-CBC under a key text and the fixed IV, ciphertext as Base64.
#include <KorvelSecurity.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <memory>

#include "cipher/aes128_text.h"
#include "cipher/cbc.h"
#include "common/args.h"
#include "common/fixed_iv.h"
#include "common/pstr.h"

namespace korvel {
namespace {

// The key text is copied into 17 zero-filled bytes and the cipher reads the first 16: a
// shorter text stands for itself followed by zero bytes, a longer one is cut to 16. The copy
// is a secret on the stack, so it is wiped however the call ends.
struct TextKey {
  explicit TextKey(const unsigned char* key_text) {
    plinth::PStr::strcpy_x(text, sizeof text, reinterpret_cast<const char*>(key_text));
  }
  ~TextKey() { OPENSSL_cleanse(text, sizeof text); }
  TextKey(const TextKey&) = delete;
  TextKey& operator=(const TextKey&) = delete;

  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(text); }

  char text[KorvelSecurity::kAesTextKeyBytes + 1] = {};
};

// A working buffer of n bytes for the ciphertext: on the stack when it is small, as most
// are, on the heap otherwise. Not zero-filled: every user writes before it reads.
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n > sizeof local_) {
      heap_.reset(new unsigned char[n]);
      p_ = heap_.get();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  unsigned char* data() { return p_; }

 private:
  unsigned char local_[512];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char* p_ = local_;
};

}  // namespace

std::string text_encrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                         const unsigned char* pKey) {
  using KorvelSecurity::Base64Encode;
  if (pKey == nullptr || !korvel::bytes_ok(pData, iDataLen)) return std::string();
  // Refused before any work when the Base64 text of the ciphertext would not fit in an int,
  // which is the case from 1,610,612,720 bytes of input.
  constexpr std::size_t kBlock = KorvelSecurity::kAesBlockBytes;
  const std::size_t cipher_len = kBlock * (static_cast<std::size_t>(iDataLen) / kBlock + 1);
  if (4 * ((cipher_len + 2) / 3) > KorvelSecurity::kMaxInputBytes) return std::string();

  const TextKey key(pKey);
  Scratch cipher(cipher_len);
  const int n =
      cbc_encrypt(slot, kAes128Cbc, key.bytes(), kFixedIv, pData, iDataLen, cipher.data());
  return n < 0 ? std::string() : Base64Encode(cipher.data(), n);
}

int text_decrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                 const unsigned char* pKey, unsigned char* pOut, int* pOutLen) {
  using KorvelSecurity::Base64Decode;
  if (pOutLen == nullptr) return -1;
  *pOutLen = 0;
  if (pKey == nullptr || pOut == nullptr || !korvel::bytes_ok(pData, iDataLen)) return -1;

  Scratch cipher(KorvelSecurity::Base64DecodeSize(iDataLen));
  int cipher_len = -1;
  Base64Decode(pData, iDataLen, cipher.data(), &cipher_len);
  if (cipher_len < 0) return -1;

  const TextKey key(pKey);
  const int n =
      cbc_decrypt(slot, kAes128Cbc, key.bytes(), kFixedIv, cipher.data(), cipher_len, pOut);
  if (n < 0) return -1;
  *pOutLen = n;
  return 0;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey) {
  korvel::CipherSlot slot;
  return korvel::text_encrypt(slot, pData, iDataLen, pKey);
}

int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
               unsigned char* pOut, int* pOutLen) {
  korvel::CipherSlot slot;
  return korvel::text_decrypt(slot, pData, iDataLen, pKey, pOut, pOutLen);
}

}  // namespace KorvelSecurity
