// SPDX-License-Identifier: Apache-2.0
// QRCodeEncrypt with arbitrary key texts, codes and prior salts.
// Input: a code byte (high bit set: an 8-byte code; clear: a code of (byte mod 16) bytes), a
// salt length byte (mod 12), the prior salt, the code, then the key text (zeros included).
// Properties:
//  - a code that is not 8 bytes gives "" and leaves the salt as it was;
//  - an 8-byte code gives 64 lower-case hex digits and an 8-character salt of letters and
//    digits; the token opens with QRCodeDecrypt to the code (so the block is the code and 8
//    letters and digits), and is not the sealing of the code followed by the salt (the filler
//    is drawn apart from the salt).
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::is_code_char;

namespace {

bool all_of(const std::string& s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const uint8_t code_byte = in.byte();
  const size_t code_len = (code_byte & 0x80) != 0 ? 8 : code_byte % 16;
  const std::string prior_salt = in.bytes(in.byte() % 12);
  const std::string code = in.bytes(code_len);
  const std::string key_text = in.rest();

  std::string salt = prior_salt;
  const std::string token = KorvelSecurity::QRCodeEncrypt(key_text, code, salt);
  if (code.size() != 8) {
    FUZZ_CHECK(token.empty());
    FUZZ_CHECK(salt == prior_salt);
    return 0;
  }
  FUZZ_CHECK(token.size() == 64 && all_of(token, is_lower_hex));
  FUZZ_CHECK(salt.size() == 8 && all_of(salt, is_code_char));

  // QRCodeDecrypt accepts only a 16-byte block whose filler is letters and digits.
  FUZZ_CHECK(KorvelSecurity::QRCodeDecrypt(key_text, salt, token) == code);

  // Two independent draws of 8 of 62 characters are equal once in 2 * 10^14: a filler equal
  // to the salt means they came from one draw (a shared or clock-seeded generator). It would
  // make the token the sealing of code + salt.
  const std::string mac = KorvelSecurity::HmacSHA256Encrypt(key_text, salt);
  FUZZ_CHECK(mac.size() == 64);
  const Block key(mac.substr(0, 32));
  std::string sealed_with_salt;
  FUZZ_CHECK(korvel_fuzz::openssl_cbc(EVP_aes_256_cbc(), true, key.data(), korvel_fuzz::kFixedIv,
                                     code + salt, &sealed_with_salt));
  FUZZ_CHECK(korvel_fuzz::Hex(korvel_fuzz::bytes_of(sealed_with_salt), sealed_with_salt.size(),
                              false) != token);
  return 0;
}
