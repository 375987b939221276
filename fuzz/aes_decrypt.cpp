// SPDX-License-Identifier: Apache-2.0
// AesDecrypt on arbitrary text and key texts, against OpenSSL's AES-128-CBC under the fixed IV.
// Input: a flags byte, a key length byte (mod 24, so keys longer than 16 characters occur),
// the key text, then the payload. Flag bit 0 set: the payload is ciphertext, passed in its
// Base64 text (so most inputs reach the cipher); clear: the payload is passed as the text.
// Properties:
//  - the result is 0 or -1; pOut is a block of exactly AesDecryptSize(len) bytes;
//  - 0 exactly when OpenSSL decrypts the ciphertext (the text as Base64Decode reads it), with
//    the same plaintext and length, which is less than the ciphertext's;
//  - -1 otherwise, with *pOutLen = 0 and no plaintext in pOut (each byte as before or zero).
#include <KorvelSecurity.h>

#include "aes_key_text.h"
#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::bytes_of;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const uint8_t flags = in.byte();
  const korvel_fuzz::AesKeyText key(in.bytes(in.byte() % 24));
  const std::string payload = in.rest();
  const bool payload_is_ciphertext = (flags & 1) != 0;
  const Block text(payload_is_ciphertext ? korvel_fuzz::openssl_base64(payload) : payload);

  constexpr unsigned char kFill = 0xA5;
  Block out(KorvelSecurity::AesDecryptSize(text.len()), kFill);
  int out_len = 0x5EED;
  const int rc =
      KorvelSecurity::AesDecrypt(text.data(), text.len(), key.block.data(), out.data(), &out_len);
  FUZZ_CHECK(rc == 0 || rc == -1);

  std::string ciphertext = payload;
  bool decoded = true;
  if (!payload_is_ciphertext) {
    Block raw(KorvelSecurity::Base64DecodeSize(text.len()), 0);
    int raw_len = -1;
    KorvelSecurity::Base64Decode(text.data(), text.len(), raw.data(), &raw_len);
    FUZZ_CHECK(raw_len >= -1 && raw_len <= raw.len());
    decoded = raw_len >= 0;
    if (decoded) ciphertext = raw.str(static_cast<size_t>(raw_len));
  }
  std::string plain;
  const bool opens = decoded && korvel_fuzz::openssl_cbc(EVP_aes_128_cbc(), false, key.raw,
                                                         korvel_fuzz::kFixedIv, ciphertext, &plain);
  if (!opens) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(out_len == 0);
    FUZZ_CHECK(korvel_fuzz::holds_no_plaintext(out, kFill));
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(out_len >= 0 && static_cast<size_t>(out_len) == plain.size());
  FUZZ_CHECK(plain.size() < ciphertext.size());
  FUZZ_CHECK(std::memcmp(out.data(), plain.data(), plain.size()) == 0);
  return 0;
}
