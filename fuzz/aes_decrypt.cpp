// AesDecrypt on arbitrary text and key texts, against OpenSSL's AES-128-CBC under the fixed IV.
// Input: a flags byte, a key length byte (mod 24, so keys longer than 16 characters occur),
// the key text, then the payload. Flag bit 0 set: the payload is ciphertext, passed in its
// Base64 text (so most inputs reach the cipher); clear: the payload is passed as the text.
// Properties:
//  - the result is 0 or -1; pOut is a block of exactly 3 * (len / 4) + 16 bytes;
//  - 0 exactly when OpenSSL decrypts the ciphertext (the text as Base64Decode reads it), with
//    the same plaintext and length, which is less than the ciphertext's;
//  - -1 otherwise, with *pOutLen = 0 and no plaintext in pOut (each byte as before or zero).
#include <KorvelSecurity.h>

#include "aes_key_text.h"
#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const uint8_t flags = in.Byte();
  const korvel_fuzz::AesKeyText key(in.Bytes(in.Byte() % 24));
  const std::string payload = in.Rest();
  const bool payloadIsCiphertext = (flags & 1) != 0;
  const Block text(payloadIsCiphertext ? korvel_fuzz::OpensslBase64(payload) : payload);

  constexpr unsigned char kFill = 0xA5;
  Block out(3 * (text.size() / 4) + 16, kFill);
  int outLen = 0x5EED;
  const int rc =
      KorvelSecurity::AesDecrypt(text.data(), text.len(), key.block.data(), out.data(), &outLen);
  FUZZ_CHECK(rc == 0 || rc == -1);

  std::string ciphertext = payload;
  bool decoded = true;
  if (!payloadIsCiphertext) {
    Block raw(3 * (text.size() / 4), 0);
    int rawLen = -1;
    KorvelSecurity::Base64Decode(text.data(), text.len(), raw.data(), &rawLen);
    FUZZ_CHECK(rawLen >= -1 && rawLen <= raw.len());
    decoded = rawLen >= 0;
    if (decoded) ciphertext = raw.str(static_cast<size_t>(rawLen));
  }
  std::string plain;
  const bool opens = decoded && korvel_fuzz::OpensslCbc(EVP_aes_128_cbc(), false, key.raw,
                                                        korvel_fuzz::kFixedIv, ciphertext, &plain);
  if (!opens) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(outLen == 0);
    FUZZ_CHECK(korvel_fuzz::HoldsNoPlaintext(out, kFill));
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(outLen >= 0 && static_cast<size_t>(outLen) == plain.size());
  FUZZ_CHECK(plain.size() < ciphertext.size());
  FUZZ_CHECK(std::memcmp(out.data(), plain.data(), plain.size()) == 0);
  return 0;
}
