// SPDX-License-Identifier: Apache-2.0
// QRCodeDecrypt never accepts a token it did not seal.
// Input: a mode byte. Bit 0 clear, arbitrary arguments: a salt length byte (mod 12), the salt,
// then the token, either (mode bit 1) a length byte (mod 70) and that many raw characters, or
// 32 bytes written as hex digits (in upper case when mode bit 2 is set); the rest is the key
// text. Bit 0 set, a sealed token: 8 bytes of code, a bit number, a salt position and a
// character number, a key text change byte, then the key text.
// Properties:
//  - arbitrary arguments open to what an independent reader (OpenSSL's HMAC, hex decoder and
//    AES-256-CBC) opens them to: the code of a 16-byte block with a filler of letters and
//    digits, else "";
//  - a token QRCodeEncrypt sealed opens to its code, also in upper case; with any one bit
//    flipped, one salt character changed, or the key text changed it opens to "";
//  - OpenSSL's error queue is left empty, as it was before each call.
#include <KorvelSecurity.h>
#include <openssl/err.h>
#include <openssl/hmac.h>

#include "fuzz_support.h"

using korvel_fuzz::Block;
using korvel_fuzz::is_code_char;
using korvel_fuzz::Reader;

namespace {

const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool all_code_chars(const std::string& s) {
  for (char c : s)
    if (!is_code_char(c)) return false;
  return true;
}

// The token format read with OpenSSL alone.
std::string independent_open(const std::string& key_text, const std::string& salt,
                             const std::string& token) {
  if (salt.size() != 8 || !all_code_chars(salt) || token.size() != 64) return "";
  unsigned char cipher[32];
  size_t cipher_len = 0;
  // Stops at a zero byte, which leaves fewer than 32 bytes.
  if (OPENSSL_hexstr2buf_ex(cipher, sizeof cipher, &cipher_len, token.c_str(), '\0') != 1 ||
      cipher_len != sizeof cipher)
    return "";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()), korvel_fuzz::bytes_of(key_text),
            key_text.size(), mac, &mac_len))
    std::abort();
  const Block key(korvel_fuzz::Hex(mac, 16, false));
  std::string plain;
  if (!korvel_fuzz::openssl_cbc(EVP_aes_256_cbc(), false, key.data(), korvel_fuzz::kFixedIv,
                               std::string(reinterpret_cast<char*>(cipher), sizeof cipher), &plain))
    return "";
  if (plain.size() != 16 || !all_code_chars(plain.substr(8))) return "";
  return plain.substr(0, 8);
}

// QRCodeDecrypt with the check that it leaves the (emptied) error queue empty.
std::string checked_open(const std::string& key_text, const std::string& salt,
                         const std::string& token) {
  ERR_clear_error();
  std::string code = KorvelSecurity::QRCodeDecrypt(key_text, salt, token);
  FUZZ_CHECK(ERR_peek_error() == 0);
  FUZZ_CHECK(code.empty() || code.size() == 8);
  return code;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void check_arbitrary(uint8_t mode, Reader& in) {
  const std::string salt = in.bytes(in.byte() % 12);
  std::string token;
  if ((mode & 2) != 0) {
    token = in.bytes(in.byte() % 70);
  } else {
    const std::string cipher = in.padded(32);
    token = korvel_fuzz::Hex(korvel_fuzz::bytes_of(cipher), cipher.size(), (mode & 4) != 0);
  }
  const std::string key_text = in.rest();
  const std::string expected = independent_open(key_text, salt, token);
  ERR_clear_error();  // what the independent reader left
  FUZZ_CHECK(checked_open(key_text, salt, token) == expected);
}

void check_sealed(Reader& in) {
  const std::string code = in.padded(8);
  const uint8_t bit = in.byte();
  const size_t salt_at = in.byte() % 8;
  const char salt_char = kAlphabet[in.byte() % 62];
  const uint8_t key_change = in.byte();
  const std::string key_text = in.rest();

  std::string salt;
  const std::string token = KorvelSecurity::QRCodeEncrypt(key_text, code, salt);
  FUZZ_CHECK(token.size() == 64 && salt.size() == 8);
  FUZZ_CHECK(checked_open(key_text, salt, token) == code);
  FUZZ_CHECK(checked_open(key_text, salt, upper(token)) == code);

  // One bit of the ciphertext: bit (bit % 4) of hex digit (bit / 4).
  std::string flipped = token;
  const char digit = flipped[bit / 4];
  const int value = (digit <= '9' ? digit - '0' : digit - 'a' + 10) ^ (1 << (bit % 4));
  flipped[bit / 4] = "0123456789abcdef"[value];
  FUZZ_CHECK(checked_open(key_text, salt, flipped).empty());

  std::string other_salt = salt;
  other_salt[salt_at] = salt_char;
  if (other_salt != salt) FUZZ_CHECK(checked_open(key_text, other_salt, token).empty());

  // High bit set: one more byte at the end; clear: one byte changed (or one added to none).
  std::string other_key = key_text;
  if ((key_change & 0x80) != 0 || other_key.empty())
    other_key.push_back(static_cast<char>(key_change & 0x7f));
  else
    other_key[key_change % other_key.size()] ^= static_cast<char>(1 + (key_change & 0x7e));
  FUZZ_CHECK(checked_open(other_key, salt, token).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  Reader in(data, size);
  const uint8_t mode = in.byte();
  if ((mode & 1) != 0)
    check_sealed(in);
  else
    check_arbitrary(mode, in);
  return 0;
}
