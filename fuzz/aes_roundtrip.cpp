// SPDX-License-Identifier: Apache-2.0
// AesEncrypt then AesDecrypt on arbitrary bytes and key texts.
// Input: a key length byte (mod 24), the key text, then the plaintext.
// Properties:
//  - the text is 4 * ceil(16 * (len / 16 + 1) / 3) characters and is the Base64 of OpenSSL's
//    AES-128-CBC encryption under the key (the text's first 16 characters, zero-filled) and
//    the fixed IV;
//  - AesDecrypt of it, into a block of exactly AesDecryptSize(text length) bytes, returns 0
//    and the plaintext with its length.
#include <KorvelSecurity.h>

#include "aes_key_text.h"
#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::bytes_of;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const korvel_fuzz::AesKeyText key(in.bytes(in.byte() % 24));
  const Block plain(in.rest());

  const std::string text = KorvelSecurity::AesEncrypt(plain.data(), plain.len(), key.block.data());
  const size_t cipher_len = 16 * (plain.size() / 16 + 1);
  FUZZ_CHECK(text.size() == 4 * ((cipher_len + 2) / 3));
  std::string cipher;
  FUZZ_CHECK(korvel_fuzz::openssl_cbc(EVP_aes_128_cbc(), true, key.raw, korvel_fuzz::kFixedIv,
                                      plain.str(plain.size()), &cipher));
  FUZZ_CHECK(text == korvel_fuzz::openssl_base64(cipher));

  const Block text_block(text);
  Block out(KorvelSecurity::AesDecryptSize(text_block.len()), 0xA5);
  int out_len = -7;
  FUZZ_CHECK(KorvelSecurity::AesDecrypt(text_block.data(), text_block.len(), key.block.data(),
                                        out.data(), &out_len) == 0);
  FUZZ_CHECK(out_len >= 0 && static_cast<size_t>(out_len) == plain.size());
  FUZZ_CHECK(std::memcmp(out.data(), plain.data(), plain.size()) == 0);
  return 0;
}
