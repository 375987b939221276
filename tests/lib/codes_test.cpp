// SPDX-License-Identifier: Apache-2.0
// RandCode and QRCodeEncrypt: alphabet, lengths, independence of draws, and tokens opened
// back to their codes with QRCodeDecrypt. Every probabilistic check is set so a
// correct library fails it with a probability below 1e-40.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <array>
#include <cstdlib>
#include <set>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(RandCode, ExactLengthFromTheAlphabet) {
  for (int n : {1, 2, 7, 8, 16, 61, 62, 63, 1000, 100000}) {
    SCOPED_TRACE(n);
    const std::string code = ks::RandCode(n);
    ASSERT_EQ(static_cast<std::size_t>(n), code.size());
    EXPECT_TRUE(is_alphanumeric(code));
  }
}

// Clock-seeded generators make calls within one second equal, or one a prefix of the other.
TEST(RandCode, CallsAreIndependent) {
  const std::string a = ks::RandCode(32), b = ks::RandCode(32), c = ks::RandCode(64);
  EXPECT_NE(a, b);  // equal with probability 62^-32
  EXPECT_NE(a, c.substr(0, 32));
  EXPECT_NE(b, c.substr(0, 32));
}

// Uniform over the 62 characters. A byte taken modulo 62 favours '0'-'7' by a quarter; the
// chi-square statistic over 124000 characters then lands near 800, while a uniform draw (61
// degrees of freedom, mean 61) exceeds 400 with a probability below 1e-45.
TEST(RandCode, CharactersAreUniform) {
  std::array<long, 256> counts{};
  const int per_call = 1000, calls = 124;
  for (int i = 0; i < calls; ++i)
    for (char c : ks::RandCode(per_call)) ++counts[static_cast<unsigned char>(c)];
  const double expected = per_call * calls / 62.0;
  double chi_square = 0;
  for (char c : kAlphabet) {
    const double d = static_cast<double>(counts[static_cast<unsigned char>(c)]) - expected;
    chi_square += d * d / expected;
  }
  EXPECT_LT(chi_square, 400.0);
}

// The library draws from OpenSSL's generator; the C runtime's rand() sequence of the caller
// goes on undisturbed.
TEST(RandCode, LeavesTheRuntimeGeneratorAlone) {
  std::srand(20240611u);
  std::array<int, 4> expected{};
  for (int& r : expected) r = std::rand();
  std::srand(20240611u);
  std::array<int, 4> seen{};
  for (int& r : seen) {
    ASSERT_EQ(8u, ks::RandCode(8).size());
    r = std::rand();
  }
  EXPECT_EQ(expected, seen);
}

// What a token would be had QRCodeEncrypt used the salt again as the filler: the block code +
// salt sealed with the public functions, under the key QRCodeEncrypt derives.
std::string sealed_with_salt_as_filler(const std::string& key_text, const std::string& salt,
                                       const std::string& code) {
  const std::string key = ks::HmacSHA256Encrypt(key_text, salt).substr(0, 32);
  const std::string block = code + salt;
  unsigned char cipher[32];
  EXPECT_EQ(32, ciphers().Aes256Encrypt(bytes_of(block), length_of(block), bytes_of(key), kFixedIv,
                                        cipher));
  return to_hex(string_of(cipher, 32));
}

struct TokenCase : NamedRow {
  std::string key_text, code;
};

const TokenCase kTokenCases[] = {
    {"Plain", "shop-42 secret", "A1B2C3D4"},
    {"EmptyKeyText", "", "00000000"},
    {"ZeroBytesInKeyText", std::string("key\0text\0", 9), "ZZZZZZZZ"},
    {"ZeroBytesInCode", "shop-42 secret", std::string("ab\0\0cd\0f", 8)},
    {"AllZeroCode", "k", std::string(8, '\0')},
    {"LongKeyText", std::string(300, 'q'), "qrqrqrqr"},
};

class QrToken : public testing::TestWithParam<TokenCase> {};

TEST_P(QrToken, OpensBackToTheCode) {
  const TokenCase& c = GetParam();
  std::string salt = "old salt";
  const std::string token = ciphers().QRCodeEncrypt(c.key_text, c.code, salt);
  ASSERT_EQ(64u, token.size());
  EXPECT_TRUE(is_lower_hex(token)) << token;
  ASSERT_EQ(8u, salt.size());
  EXPECT_TRUE(is_alphanumeric(salt)) << salt;

  // QRCodeDecrypt accepts only a 16-byte block whose filler is letters and digits.
  EXPECT_EQ(to_hex(c.code), to_hex(ciphers().QRCodeDecrypt(c.key_text, salt, token)));
}

INSTANTIATE_TEST_SUITE_P(Codes, QrToken, testing::ValuesIn(kTokenCases), RowName());

// Salt and filler are fresh, independent draws: four calls with the same arguments do not all
// share one salt, and the filler is not the salt in all four (a correct library fails either
// check with a probability of about 62^-24).
TEST(QrTokenDraws, SaltsAndFillersAreFreshAndIndependent) {
  std::set<std::string> salts, tokens;
  int filler_equals_salt = 0;
  for (int i = 0; i < 4; ++i) {
    std::string salt;
    const std::string token = ciphers().QRCodeEncrypt("key text", "CODE1234", salt);
    ASSERT_EQ(64u, token.size());
    salts.insert(salt);
    tokens.insert(token);
    ASSERT_EQ("CODE1234", ciphers().QRCodeDecrypt("key text", salt, token));
    if (token == sealed_with_salt_as_filler("key text", salt, "CODE1234")) ++filler_equals_salt;
  }
  EXPECT_GT(salts.size(), 1u);
  EXPECT_GT(tokens.size(), 1u);
  EXPECT_LT(filler_equals_salt, 4);
}

}  // namespace
