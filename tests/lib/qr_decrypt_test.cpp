// SPDX-License-Identifier: Apache-2.0
// QRCodeDecrypt: tokens sealed independently with Python open to their codes and blocks
// QRCodeEncrypt never seals are refused; a table of wrong keys, wrong or malformed salts and
// malformed tokens; every single bit flipped; OpenSSL's error queue left as it was.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/err.h>

#include <cctype>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// The first row of qr_token_python.txt.
const std::string kKeyText = "shop-42 secret";
const std::string kSalt = "AbCd1234";
const std::string kToken = "605db06e71224db24be39fa86af20d2b39c249ebeedd57c65ac6ea983b0b4462";
const std::string kCode = "A1B2C3D4";

// Hex digits in alternating case, as some scanners and hand copies give them.
std::string mixed_case(std::string hex) {
  for (std::size_t i = 0; i < hex.size(); i += 2)
    hex[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
  return hex;
}

TEST(QrDecrypt, OpensKnownTokensAndRefusesBlocksNeverSealed) {
  for (const Vector& v : read_vectors("qr_token_python.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& key_text = v["key_text"];
    const std::string& salt = v["salt"];
    const std::string token = to_hex(v["token"]);
    const std::string& code = v["code"];
    EXPECT_EQ(to_hex(code), to_hex(ciphers().QRCodeDecrypt(key_text, salt, token)));
    EXPECT_EQ(to_hex(code), to_hex(ciphers().QRCodeDecrypt(key_text, salt, to_upper(token))));
    EXPECT_EQ(to_hex(code), to_hex(ciphers().QRCodeDecrypt(key_text, salt, mixed_case(token))));
  }
}

struct RefusalCase : NamedRow {
  std::string key_text, salt, token;
};

std::string with_digit(std::string token, std::size_t at, char digit) {
  token[at] = digit;
  return token;
}

// Each row changes one argument of the known token, which opens with all three unchanged.
const RefusalCase kRefusals[] = {
    {"WrongKeyText", "shop-42 secreT", kSalt, kToken},
    {"KeyTextWithTrailingZero", std::string("shop-42 secret\0", 15), kSalt, kToken},
    {"EmptyKeyText", "", kSalt, kToken},
    {"WrongSalt", kKeyText, "AbCd1235", kToken},
    {"SaltInOtherCase", kKeyText, "abcd1234", kToken},
    {"SevenCharacterSalt", kKeyText, "AbCd123", kToken},
    {"NineCharacterSalt", kKeyText, "AbCd12345", kToken},
    {"EmptySalt", kKeyText, "", kToken},
    {"SaltWithDash", kKeyText, "AbCd-234", kToken},
    {"SaltWithZeroByte", kKeyText, std::string("AbCd") + '\0' + "234", kToken},
    {"SaltWithByteAbove127", kKeyText, std::string("AbCd") + '\xe9' + "234", kToken},
    {"TokenOf63Digits", kKeyText, kSalt, kToken.substr(0, 63)},
    {"TokenOf65Digits", kKeyText, kSalt, kToken + "0"},
    {"TokenOf66Digits", kKeyText, kSalt, kToken + "00"},
    {"TokenOfOneBlock", kKeyText, kSalt, kToken.substr(0, 32)},
    {"EmptyToken", kKeyText, kSalt, ""},
    {"TokenWithNonHexLetter", kKeyText, kSalt, with_digit(kToken, 10, 'g')},
    {"TokenWithSpace", kKeyText, kSalt, with_digit(kToken, 0, ' ')},
    {"TokenWithLineBreak", kKeyText, kSalt, kToken.substr(0, 63) + "\n"},
    {"TokenWithZeroByte", kKeyText, kSalt, with_digit(kToken, 5, '\0')},
    {"TokenWith0xPrefix", kKeyText, kSalt, "0x" + kToken.substr(2)},
    {"TokenWithBlocksSwapped", kKeyText, kSalt, kToken.substr(32) + kToken.substr(0, 32)},
    {"SaltAndTokenSwapped", kKeyText, kToken, kSalt},
};

class QrDecryptRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(QrDecryptRefuses, WithTheEmptyString) {
  ASSERT_EQ(kCode, ciphers().QRCodeDecrypt(kKeyText, kSalt, kToken));
  const RefusalCase& c = GetParam();
  EXPECT_EQ("", ciphers().QRCodeDecrypt(c.key_text, c.salt, c.token));
}

INSTANTIATE_TEST_SUITE_P(Arguments, QrDecryptRefuses, testing::ValuesIn(kRefusals), RowName());

// Every way of writing one digit pair of a token with 'g' or 'G' as a digit worth 16: "X0" as
// "(X-1)g" and "0X" as "gX" ("00" as "g0", which the fourth vector token has), which a reader
// counting 'g' as a hex digit would decode to the same byte and so open.
std::vector<std::string> aliases_with_g(const std::string& token) {
  std::vector<std::string> aliased;
  for (std::size_t at = 0; at + 1 < token.size(); at += 2) {
    const char high = token[at], low = token[at + 1];
    for (const char g : {'g', 'G'}) {
      std::string t = token;
      if (low == '0' && high != '0') {
        t[at] = high == 'a' || high == 'A' ? '9' : static_cast<char>(high - 1);
        t[at + 1] = g;
        aliased.push_back(t);
      }
      if (high == '0') {
        t = token;
        t[at] = g;
        aliased.push_back(t);
      }
    }
  }
  return aliased;
}

TEST(QrDecrypt, RefusesDigitPairsWrittenWithG) {
  for (const Vector& v : read_vectors("qr_token_python.txt")) {
    if (v["code"].empty()) continue;
    SCOPED_TRACE(v.where);
    const std::string token = to_hex(v["token"]);
    ASSERT_EQ(to_hex(v["code"]), to_hex(ciphers().QRCodeDecrypt(v["key_text"], v["salt"], token)));
    for (const std::string& aliased : aliases_with_g(token)) {
      EXPECT_EQ("", ciphers().QRCodeDecrypt(v["key_text"], v["salt"], aliased)) << aliased;
    }
  }
}

// One bit of the ciphertext flipped, at each of the 256 places. In the first block it reaches
// the padding block's plaintext bit for bit, which the padding check refuses; in the second it
// scrambles that whole block, which then ends in a whole block of 0x10 once in 2^128.
void expect_every_bit_flip_refused(const std::string& key_text, const std::string& salt,
                                   const std::string& token) {
  const std::string cipher = from_hex(token);
  ASSERT_EQ(32u, cipher.size());
  for (std::size_t bit = 0; bit < 8 * cipher.size(); ++bit) {
    std::string flipped = cipher;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_EQ("", ciphers().QRCodeDecrypt(key_text, salt, to_hex(flipped)))
        << "bit " << bit % 8 << " of byte " << bit / 8;
  }
}

TEST(QrDecrypt, RefusesEveryOneBitFlip) {
  expect_every_bit_flip_refused(kKeyText, kSalt, kToken);
  std::string salt;
  const std::string token = ciphers().QRCodeEncrypt("fresh key text", "Zq7Kx2Lm", salt);
  ASSERT_EQ("Zq7Kx2Lm", ciphers().QRCodeDecrypt("fresh key text", salt, token));
  expect_every_bit_flip_refused("fresh key text", salt, token);
}

// A wrong key fails OpenSSL's padding check, which pushes an error; the caller's queue is
// given back as it was, whether empty or holding an error of its own.
TEST(QrDecrypt, LeavesTheErrorQueueAsFound) {
  ERR_clear_error();
  EXPECT_EQ("", ciphers().QRCodeDecrypt("wrong key text", kSalt, kToken));
  EXPECT_EQ(0u, ERR_peek_error());
  EXPECT_EQ(kCode, ciphers().QRCodeDecrypt(kKeyText, kSalt, kToken));
  EXPECT_EQ(0u, ERR_peek_error());

  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long own = ERR_peek_error();
  EXPECT_EQ("", ciphers().QRCodeDecrypt("wrong key text", kSalt, kToken));
  EXPECT_EQ(own, ERR_get_error());
  EXPECT_EQ(0u, ERR_get_error());
}

// A refusal pushes nothing, not even for a moment: with the caller's queue at the 15 entries
// the ring holds, an error pushed and popped again would still have pushed out the oldest.
// The refused vector rows hold blocks with bad padding and blocks with bad filler.
TEST(QrDecrypt, RefusalsPushNothingOntoTheErrorQueue) {
  constexpr int kRingEntries = 15;
  std::vector<RefusalCase> refused = {{"WrongKeyText", "wrong key text", kSalt, kToken}};
  for (const Vector& v : read_vectors("qr_token_python.txt"))
    if (v["code"].empty())
      refused.push_back({"vector", v["key_text"], v["salt"], to_hex(v["token"])});
  for (const RefusalCase& c : refused) {
    SCOPED_TRACE(c.token);
    ERR_clear_error();
    for (int reason = 1; reason <= kRingEntries; ++reason) ERR_raise(ERR_LIB_USER, reason);
    EXPECT_EQ("", ciphers().QRCodeDecrypt(c.key_text, c.salt, c.token));
    for (int reason = 1; reason <= kRingEntries; ++reason)
      EXPECT_EQ(reason, ERR_GET_REASON(ERR_get_error()));
    EXPECT_EQ(0u, ERR_get_error());
  }
}

}  // namespace
