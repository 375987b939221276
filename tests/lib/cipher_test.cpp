// SPDX-License-Identifier: Apache-2.0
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

std::vector<int> test_lengths() {
  std::vector<int> lengths;
  for (int n = 0; n <= 70; ++n) lengths.push_back(n);
  for (int n : {127, 128, 129, 255, 256, 1000, 4095, 4096, 4097, 65537}) lengths.push_back(n);
  return lengths;
}

// Decrypts a text of AesEncrypt into a buffer of exactly the size the header gives.
std::string text_decrypt(const std::string& text, const char* key) {
  auto out = heap_bytes(ks::AesDecryptSize(length_of(text)));
  int n = -2;
  EXPECT_EQ(0, ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(key), out.get(), &n));
  return n < 0 ? std::string() : string_of(out.get(), n);
}

TEST(TextCipher, RoundTripsAtManyLengths) {
  const char* key = "k3y-Text/16chars";
  for (int n : test_lengths()) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n), 41, 7);
    const std::string text = ciphers().AesEncrypt(bytes_of(plain), n, bytes_of(key));
    const int cipher_len = 16 * (n / 16 + 1);
    ASSERT_EQ(static_cast<std::size_t>(4 * ((cipher_len + 2) / 3)), text.size());
    EXPECT_EQ(static_cast<std::size_t>(cipher_len), decode_base64(text).size());
    EXPECT_EQ(text, ciphers().AesEncrypt(bytes_of(plain), n, bytes_of(key)))
        << "the fixed IV makes it deterministic";
    EXPECT_EQ(to_hex(plain), to_hex(text_decrypt(text, key)));
  }
}

// The key is the first 16 bytes of a zero-terminated text padded with zero bytes.
struct KeyPair : NamedRow {
  std::string a, b;  // key buffers, each passed as a zero-terminated text
  bool same_key;
};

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
  const std::string text_a =
      ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(k.a.c_str()));
  const std::string text_b =
      ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(k.b.c_str()));
  ASSERT_FALSE(text_a.empty());
  EXPECT_EQ(k.same_key, text_a == text_b);
  if (k.same_key) {
    EXPECT_EQ(plain, text_decrypt(text_a, k.b.c_str()));
  }
}

INSTANTIATE_TEST_SUITE_P(KeyTexts, TextCipherKeys, testing::ValuesIn(kKeyPairs), RowName());

TEST(BufferCipher, RoundTripsAtManyLengths) {
  // Exactly 32 key and 16 IV bytes: reading more is a fault ASan reports.
  auto key = heap_bytes(32);
  auto iv = heap_bytes(16);
  const std::string key_bytes = pattern(32, 29, 0), iv_bytes = pattern(16, 53, 0);
  std::copy(key_bytes.begin(), key_bytes.end(), key.get());
  std::copy(iv_bytes.begin(), iv_bytes.end(), iv.get());

  for (int n : test_lengths()) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n), 43, 1);
    const int cipher_len = 16 * (n / 16 + 1);
    auto cipher = heap_bytes(ks::Aes256EncryptSize(n));
    ASSERT_EQ(cipher_len,
              ciphers().Aes256Encrypt(bytes_of(plain), n, key.get(), iv.get(), cipher.get()));
    auto back = heap_bytes(ks::AES256DecryptSize(cipher_len));
    ASSERT_EQ(n,
              ciphers().AES256Decrypt(cipher.get(), cipher_len, key.get(), iv.get(), back.get()));
    EXPECT_EQ(to_hex(plain), to_hex(string_of(back.get(), n)));
  }
}

// Key and IV are raw bytes: a text key of 64 characters acts through its first 32.
TEST(BufferCipher, ReadsOnlyThe32KeyAnd16IvBytes) {
  const std::string plain = "sixteen-byte blk";
  const std::string long_key = std::string(32, 'k') + std::string(32, 'x');
  const std::string other_tail = std::string(32, 'k') + std::string(32, 'y');
  const std::string long_iv = string_of(kFixedIv, 16) + "tail";
  unsigned char a[32], b[32];
  ASSERT_EQ(32,
            ciphers().Aes256Encrypt(bytes_of(plain), 16, bytes_of(long_key), bytes_of(long_iv), a));
  ASSERT_EQ(32, ciphers().Aes256Encrypt(bytes_of(plain), 16, bytes_of(other_tail), kFixedIv, b));
  EXPECT_EQ(to_hex(string_of(a, 32)), to_hex(string_of(b, 32)));
}

// pOut may be pData in both directions: in place, the ciphertext and the plaintext are those
// of separate buffers. The buffer holds the larger of the two sizes.
TEST(BufferCipher, EncryptsAndDecryptsInPlace) {
  const std::string key = pattern(32, 29, 3), iv = pattern(16, 53, 3);
  for (int n : {0, 1, 15, 16, 17, 48, 100}) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n), 43, 5);
    const int cipher_len = 16 * (n / 16 + 1);
    auto apart = heap_bytes(ks::Aes256EncryptSize(n));
    ASSERT_EQ(cipher_len, ciphers().Aes256Encrypt(bytes_of(plain), n, bytes_of(key), bytes_of(iv),
                                                  apart.get()));

    auto buffer = heap_bytes(ks::AES256DecryptSize(cipher_len));
    std::copy(plain.begin(), plain.end(), buffer.get());
    ASSERT_EQ(cipher_len,
              ciphers().Aes256Encrypt(buffer.get(), n, bytes_of(key), bytes_of(iv), buffer.get()));
    EXPECT_EQ(to_hex(string_of(apart.get(), cipher_len)),
              to_hex(string_of(buffer.get(), cipher_len)));
    ASSERT_EQ(n, ciphers().AES256Decrypt(buffer.get(), cipher_len, bytes_of(key), bytes_of(iv),
                                         buffer.get()));
    EXPECT_EQ(to_hex(plain), to_hex(string_of(buffer.get(), n)));
  }
}

// A failed decryption wipes what it wrote; in place, that is the caller's ciphertext but for
// its last block, which the padding check read and rejected.
TEST(BufferCipher, FailedInPlaceDecryptionWipesTheCiphertext) {
  const std::string key = pattern(32, 29, 3), wrong_key = pattern(32, 29, 4);
  const std::string iv = pattern(16, 53, 3);
  const std::string plain = pattern(40, 43, 5);
  unsigned char buffer[ks::AES256DecryptSize(48)];
  ASSERT_EQ(48, ciphers().Aes256Encrypt(bytes_of(plain), length_of(plain), bytes_of(key),
                                        bytes_of(iv), buffer));
  const std::string cipher = string_of(buffer, 48);
  ASSERT_EQ(-1, ciphers().AES256Decrypt(buffer, 48, bytes_of(wrong_key), bytes_of(iv), buffer));
  EXPECT_EQ(to_hex(std::string(32, '\0')), to_hex(string_of(buffer, 32)));
  EXPECT_EQ(to_hex(cipher.substr(32)), to_hex(string_of(buffer + 32, 16)));
}

}  // namespace
