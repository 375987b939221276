// SPDX-License-Identifier: Apache-2.0
// Aes256Encrypt then AES256Decrypt on arbitrary bytes, keys and IVs.
// Input: 32 key bytes, 16 IV bytes (zero-filled when the input runs short), the plaintext.
// Properties:
//  - encryption into a block of exactly Aes256EncryptSize(len) bytes returns that count and
//    writes OpenSSL's AES-256-CBC ciphertext of the bytes;
//  - decryption of it into a block of exactly AES256DecryptSize(its length) bytes returns the
//  plaintext's
//    length and the plaintext.
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const Block key(in.padded(32));
  const Block iv(in.padded(16));
  const Block plain(in.rest());

  Block cipher(KorvelSecurity::Aes256EncryptSize(plain.len()), 0xA5);
  const int n = KorvelSecurity::Aes256Encrypt(plain.data(), plain.len(), key.data(), iv.data(),
                                              cipher.data());
  FUZZ_CHECK(n == cipher.len());
  std::string expected;
  FUZZ_CHECK(korvel_fuzz::openssl_cbc(EVP_aes_256_cbc(), true, key.data(), iv.data(),
                                      plain.str(plain.size()), &expected));
  FUZZ_CHECK(cipher.str(cipher.size()) == expected);

  Block out(KorvelSecurity::AES256DecryptSize(cipher.len()), 0x5A);
  const int m =
      KorvelSecurity::AES256Decrypt(cipher.data(), cipher.len(), key.data(), iv.data(), out.data());
  FUZZ_CHECK(m >= 0 && static_cast<size_t>(m) == plain.size());
  FUZZ_CHECK(std::memcmp(out.data(), plain.data(), plain.size()) == 0);
  return 0;
}
