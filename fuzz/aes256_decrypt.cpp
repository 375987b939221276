// SPDX-License-Identifier: Apache-2.0
// AES256Decrypt on arbitrary ciphertexts, keys and IVs, against OpenSSL's AES-256-CBC.
// Input: 32 key bytes, 16 IV bytes (zero-filled when the input runs short), the ciphertext.
// Properties:
//  - key, IV, ciphertext and pOut are blocks of exactly 32, 16, len and
//    AES256DecryptSize(len) bytes;
//  - the result is the plaintext length exactly when OpenSSL decrypts the ciphertext, with the
//    same plaintext, and is less than len;
//  - -1 otherwise, with no plaintext in pOut (each byte as before or zero).
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const Block key(in.padded(32));
  const Block iv(in.padded(16));
  const Block cipher(in.rest());

  constexpr unsigned char kFill = 0xA5;
  Block out(KorvelSecurity::AES256DecryptSize(cipher.len()), kFill);
  const int n =
      KorvelSecurity::AES256Decrypt(cipher.data(), cipher.len(), key.data(), iv.data(), out.data());

  std::string plain;
  if (!korvel_fuzz::openssl_cbc(EVP_aes_256_cbc(), false, key.data(), iv.data(),
                                cipher.str(cipher.size()), &plain)) {
    FUZZ_CHECK(n == -1);
    FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(out, kFill));
    return 0;
  }
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == plain.size());
  FUZZ_CHECK(plain.size() < cipher.size());
  FUZZ_CHECK(std::memcmp(out.data(), plain.data(), plain.size()) == 0);
  return 0;
}
