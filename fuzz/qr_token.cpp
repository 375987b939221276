// QRCodeEncrypt with arbitrary key texts, codes and prior salts.
// Input: a code byte (high bit set: an 8-byte code; clear: a code of (byte mod 16) bytes), a
// salt length byte (mod 12), the prior salt, the code, then the key text (zeros included).
// Properties:
//  - a code that is not 8 bytes gives "" and leaves the salt as it was;
//  - an 8-byte code gives 64 lower-case hex digits and an 8-character salt of letters and
//    digits; the token opens, with AES256Decrypt under the first 32 characters of
//    HmacSHA256Encrypt(key text, salt) and the fixed IV, to one 16-byte block: the code, then
//    8 letters and digits drawn apart from the salt.
#include <KorvelSecurity.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::IsCodeChar;

namespace {

bool AllOf(const std::string& s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const uint8_t codeByte = in.Byte();
  const size_t codeLen = (codeByte & 0x80) != 0 ? 8 : codeByte % 16;
  const std::string priorSalt = in.Bytes(in.Byte() % 12);
  const std::string code = in.Bytes(codeLen);
  const std::string keyText = in.Rest();

  std::string salt = priorSalt;
  const std::string token = KorvelSecurity::QRCodeEncrypt(keyText, code, salt);
  if (code.size() != 8) {
    FUZZ_CHECK(token.empty());
    FUZZ_CHECK(salt == priorSalt);
    return 0;
  }
  FUZZ_CHECK(token.size() == 64 && AllOf(token, IsLowerHex));
  FUZZ_CHECK(salt.size() == 8 && AllOf(salt, IsCodeChar));

  const std::string mac = KorvelSecurity::HmacSHA256Encrypt(keyText, salt);
  FUZZ_CHECK(mac.size() == 64);
  Block key(korvel_fuzz::Block(mac.substr(0, 32)));
  Block cipher(32, 0);
  for (size_t i = 0; i < 32; ++i)
    cipher.data()[i] =
        static_cast<unsigned char>(HexValue(token[2 * i]) * 16 + HexValue(token[2 * i + 1]));
  Block iv(16, 0);
  std::memcpy(iv.data(), korvel_fuzz::kFixedIv, 16);
  Block out(32 + 16, 0);
  FUZZ_CHECK(KorvelSecurity::AES256Decrypt(cipher.data(), 32, key.data(), iv.data(), out.data()) ==
             16);
  FUZZ_CHECK(std::memcmp(out.data(), code.data(), 8) == 0);
  const std::string filler = out.str(16).substr(8);
  FUZZ_CHECK(AllOf(filler, IsCodeChar));
  // Two independent draws of 8 of 62 characters are equal once in 2 * 10^14: a filler equal
  // to the salt means they came from one draw (a shared or clock-seeded generator).
  FUZZ_CHECK(filler != salt);
  return 0;
}
