// Round trips and sizes of the two ciphers, and the key text rules of the text cipher.
// Buffers are allocated at exactly the sizes the contracts give, so ASan builds catch any
// write or read beyond them.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <memory>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

std::vector<int> TestLengths() {
  std::vector<int> lengths;
  for (int n = 0; n <= 70; ++n) lengths.push_back(n);
  for (int n : {127, 128, 129, 255, 256, 1000, 4095, 4096, 4097, 65537}) lengths.push_back(n);
  return lengths;
}

// Decrypts a text of AesEncrypt into a buffer of exactly 3 * (len / 4) + 16 bytes.
std::string TextDecrypt(const std::string& text, const char* key) {
  auto out = Buffer(3 * (text.size() / 4) + 16);
  int n = -2;
  EXPECT_EQ(0, ks::AesDecrypt(U(text), Len(text), U(key), out.get(), &n));
  return n < 0 ? std::string() : S(out.get(), n);
}

TEST(TextCipher, RoundTripsAtManyLengths) {
  const char* key = "k3y-Text/16chars";
  for (int n : TestLengths()) {
    SCOPED_TRACE(n);
    const std::string plain = Pattern(static_cast<std::size_t>(n), 41, 7);
    const std::string text = ks::AesEncrypt(U(plain), n, U(key));
    const int cipherLen = 16 * (n / 16 + 1);
    ASSERT_EQ(static_cast<std::size_t>(4 * ((cipherLen + 2) / 3)), text.size());
    EXPECT_EQ(static_cast<std::size_t>(cipherLen), DecodeBase64(text).size());
    EXPECT_EQ(text, ks::AesEncrypt(U(plain), n, U(key))) << "the fixed IV makes it deterministic";
    EXPECT_EQ(Hex(plain), Hex(TextDecrypt(text, key)));
  }
}

// The key is the first 16 bytes of a zero-terminated text padded with zero bytes.
struct KeyPair {
  const char* name;
  std::string a, b;  // key buffers, each passed as a zero-terminated text
  bool sameKey;
};
// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const KeyPair& row, std::ostream* os) { *os << row.name; }

const KeyPair kKeyPairs[] = {
    {"TextEndsAtItsZero", std::string("abc\0garbage", 12), "abc", true},
    {"LongTextUsesFirst16", "0123456789abcdefXYZ", "0123456789abcdef", true},
    {"LongTextsDifferingAfter16", "0123456789abcdef1", "0123456789abcdef2", true},
    {"SixteenthCharCounts", "0123456789abcdeX", "0123456789abcdef", false},
    {"FifteenCharsIsNotSixteen", "0123456789abcde", "0123456789abcdef", false},
    {"EmptyIsNotOneChar", "", "a", false},
};

class TextCipherKeys : public testing::TestWithParam<KeyPair> {};

TEST_P(TextCipherKeys, SameKeySameCiphertext) {
  const KeyPair& k = GetParam();
  const std::string plain = "the same plaintext under two key texts";
  const std::string textA = ks::AesEncrypt(U(plain), Len(plain), U(k.a.c_str()));
  const std::string textB = ks::AesEncrypt(U(plain), Len(plain), U(k.b.c_str()));
  ASSERT_FALSE(textA.empty());
  EXPECT_EQ(k.sameKey, textA == textB);
  if (k.sameKey) {
    EXPECT_EQ(plain, TextDecrypt(textA, k.b.c_str()));
  }
}

INSTANTIATE_TEST_SUITE_P(KeyTexts, TextCipherKeys, testing::ValuesIn(kKeyPairs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BufferCipher, RoundTripsAtManyLengths) {
  // Exactly 32 key and 16 IV bytes: reading more is a fault ASan reports.
  auto key = Buffer(32);
  auto iv = Buffer(16);
  const std::string keyBytes = Pattern(32, 29, 0), ivBytes = Pattern(16, 53, 0);
  std::copy(keyBytes.begin(), keyBytes.end(), key.get());
  std::copy(ivBytes.begin(), ivBytes.end(), iv.get());

  for (int n : TestLengths()) {
    SCOPED_TRACE(n);
    const std::string plain = Pattern(static_cast<std::size_t>(n), 43, 1);
    const int cipherLen = 16 * (n / 16 + 1);
    auto cipher = Buffer(static_cast<std::size_t>(cipherLen));
    ASSERT_EQ(cipherLen, ks::Aes256Encrypt(U(plain), n, key.get(), iv.get(), cipher.get()));
    auto back = Buffer(static_cast<std::size_t>(cipherLen + 16));
    ASSERT_EQ(n, ks::AES256Decrypt(cipher.get(), cipherLen, key.get(), iv.get(), back.get()));
    EXPECT_EQ(Hex(plain), Hex(S(back.get(), n)));
  }
}

// Key and IV are raw bytes: a text key of 64 characters acts through its first 32.
TEST(BufferCipher, ReadsOnlyThe32KeyAnd16IvBytes) {
  const std::string plain = "sixteen-byte blk";
  const std::string longKey = std::string(32, 'k') + std::string(32, 'x');
  const std::string otherTail = std::string(32, 'k') + std::string(32, 'y');
  const std::string longIv = kFixedIv + "tail";
  unsigned char a[32], b[32];
  ASSERT_EQ(32, ks::Aes256Encrypt(U(plain), 16, U(longKey), U(longIv), a));
  ASSERT_EQ(32, ks::Aes256Encrypt(U(plain), 16, U(otherTail), U(kFixedIv), b));
  EXPECT_EQ(Hex(S(a, 32)), Hex(S(b, 32)));
}

// pOut may be pData in both directions: in place, the ciphertext and the plaintext are those
// of separate buffers. The buffer holds the larger of the two sizes.
TEST(BufferCipher, EncryptsAndDecryptsInPlace) {
  const std::string key = Pattern(32, 29, 3), iv = Pattern(16, 53, 3);
  for (int n : {0, 1, 15, 16, 17, 48, 100}) {
    SCOPED_TRACE(n);
    const std::string plain = Pattern(static_cast<std::size_t>(n), 43, 5);
    const int cipherLen = 16 * (n / 16 + 1);
    auto apart = Buffer(static_cast<std::size_t>(cipherLen));
    ASSERT_EQ(cipherLen, ks::Aes256Encrypt(U(plain), n, U(key), U(iv), apart.get()));

    auto buffer = Buffer(static_cast<std::size_t>(cipherLen + 16));
    std::copy(plain.begin(), plain.end(), buffer.get());
    ASSERT_EQ(cipherLen, ks::Aes256Encrypt(buffer.get(), n, U(key), U(iv), buffer.get()));
    EXPECT_EQ(Hex(S(apart.get(), cipherLen)), Hex(S(buffer.get(), cipherLen)));
    ASSERT_EQ(n, ks::AES256Decrypt(buffer.get(), cipherLen, U(key), U(iv), buffer.get()));
    EXPECT_EQ(Hex(plain), Hex(S(buffer.get(), n)));
  }
}

// A failed decryption wipes what it wrote; in place, that is the caller's ciphertext but for
// its last block, which the padding check read and rejected.
TEST(BufferCipher, FailedInPlaceDecryptionWipesTheCiphertext) {
  const std::string key = Pattern(32, 29, 3), wrongKey = Pattern(32, 29, 4);
  const std::string iv = Pattern(16, 53, 3);
  const std::string plain = Pattern(40, 43, 5);
  unsigned char buffer[48 + 16];
  ASSERT_EQ(48, ks::Aes256Encrypt(U(plain), Len(plain), U(key), U(iv), buffer));
  const std::string cipher = S(buffer, 48);
  ASSERT_EQ(-1, ks::AES256Decrypt(buffer, 48, U(wrongKey), U(iv), buffer));
  EXPECT_EQ(Hex(std::string(32, '\0')), Hex(S(buffer, 32)));
  EXPECT_EQ(Hex(cipher.substr(32)), Hex(S(buffer + 32, 16)));
}

}  // namespace
