// SPDX-License-Identifier: Apache-2.0
// The failure signal of the twelve functions of release 1.0, in one table: bad arguments,
// and for the two decryptors malformed, damaged or wrongly keyed ciphertext. The other four
// have files of their own, with the refusals each is about: QRCodeDecrypt in
// qr_refusal_test.cpp, HmacSHA256Verify in hmac_verify_test.cpp, the box's two in
// gcm_test.cpp. A failed decryption must leave no plaintext in the caller's buffer, so the
// fixture fills buffers with a sentinel and checks afterwards that every byte is the sentinel
// or wiped to zero.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <climits>
#include <functional>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// 32 bytes without zero or sentinel bytes; the ciphertexts below hold it in two blocks and a
// third block of padding.
const std::string kPlain = "Plaintext that must not leak!!!!";
const char* const kTextKey = "right key text!!";
// Under these wrong keys the last block decrypts to bytes ending in 0xc6 and 0xc9 (worked out
// with Python's cryptography package), so the padding check rejects them.
const char* const kWrongTextKey = "wrong key text!!";
const std::string kKey = pattern(32, 1, 0);
const std::string kWrongKey = pattern(32, 1, 1);
const std::string kIv = pattern(16, 1, 100);

std::string text_cipher() {
  return ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), bytes_of(kTextKey));
}

std::string buffer_cipher() { return buffer_encrypt(kPlain, kKey, kIv); }

void expect_aes_decrypt_fails(const std::string& text, const unsigned char* key) {
  Bytes out = sentinels(ks::AesDecryptSize(length_of(text)));
  int n = 12345;
  EXPECT_EQ(-1, ciphers().AesDecrypt(bytes_of(text), length_of(text), key, out.data(), &n));
  EXPECT_EQ(0, n);
  expect_no_plaintext(out);
}

void expect_aes256_decrypt_fails(const std::string& cipher, const std::string& key) {
  Bytes out = sentinels(ks::AES256DecryptSize(length_of(cipher)));
  EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(key),
                                        bytes_of(kIv), out.data()));
  expect_no_plaintext(out);
}

void expect_base64_decode_malformed(const unsigned char* data, int len, bool with_out = true) {
  Bytes out = sentinels(16);
  int n = 12345;
  EXPECT_EQ(0, ks::Base64Decode(data, len, with_out ? out.data() : nullptr, &n));
  EXPECT_EQ(-1, n);
}

void expect_aes256_encrypt_fails(const unsigned char* data, int len, const unsigned char* key,
                                 const unsigned char* iv) {
  Bytes out = sentinels(64);
  EXPECT_EQ(-1, ciphers().Aes256Encrypt(data, len, key, iv, out.data()));
  expect_untouched(out);
}

void expect_qr_refused(const std::string& code) {
  std::string salt = "unchanged";
  EXPECT_EQ("", ciphers().QRCodeEncrypt("key text", code, salt));
  EXPECT_EQ("unchanged", salt);
}

struct FailureCase : NamedRow {
  std::function<void()> check;
};

const unsigned char kOne[1] = {'x'};
// Big enough that 4 * ceil(n / 3) exceeds INT_MAX: refused by its length alone, before any
// byte is read, so a one-byte buffer is safe.
constexpr int kTooLongForBase64 = 1610612734;

const FailureCase kFailures[] = {
    {"Base64Encode_NegativeLength", [] { EXPECT_EQ("", ks::Base64Encode(kOne, -1)); }},
    {"Base64Encode_NullData", [] { EXPECT_EQ("", ks::Base64Encode(nullptr, 3)); }},
    {"Base64Encode_TextTooLongForInt",
     [] { EXPECT_EQ("", ks::Base64Encode(kOne, kTooLongForBase64)); }},

    {"Base64Decode_NegativeLength", [] { expect_base64_decode_malformed(bytes_of("QQ=="), -4); }},
    {"Base64Decode_NullData", [] { expect_base64_decode_malformed(nullptr, 4); }},
    {"Base64Decode_NullOut", [] { expect_base64_decode_malformed(bytes_of("QQ=="), 4, false); }},

    {"AesEncrypt_NullKey",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(bytes_of(kPlain), length_of(kPlain), nullptr)); }},
    {"AesEncrypt_NegativeLength",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(bytes_of(kPlain), -1, bytes_of(kTextKey))); }},
    {"AesEncrypt_NullData",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(nullptr, 5, bytes_of(kTextKey))); }},
    // The Base64 text of the ciphertext of 1,610,612,720 bytes would not fit in an int: refused
    // before encrypting, so the one-byte buffer is never read.
    {"AesEncrypt_TextTooLongForInt",
     [] { EXPECT_EQ("", ciphers().AesEncrypt(kOne, 1610612720, bytes_of(kTextKey))); }},

    {"AesDecrypt_WrongKey",
     [] { expect_aes_decrypt_fails(text_cipher(), bytes_of(kWrongTextKey)); }},
    {"AesDecrypt_DamagedCiphertext",
     [] {
       expect_aes_decrypt_fails(encode_base64(damage_padding(decode_base64(text_cipher()))),
                                bytes_of(kTextKey));
     }},
    {"AesDecrypt_NotAMultipleOf16",
     [] {
       expect_aes_decrypt_fails(encode_base64(decode_base64(text_cipher()).substr(0, 20)),
                                bytes_of(kTextKey));
     }},
    {"AesDecrypt_EmptyCiphertext", [] { expect_aes_decrypt_fails("", bytes_of(kTextKey)); }},
    {"AesDecrypt_MalformedBase64",
     [] { expect_aes_decrypt_fails(text_cipher().replace(5, 1, "*"), bytes_of(kTextKey)); }},
    {"AesDecrypt_NullKey", [] { expect_aes_decrypt_fails(text_cipher(), nullptr); }},

    {"Aes256Encrypt_NegativeLength",
     [] { expect_aes256_encrypt_fails(bytes_of(kPlain), -1, bytes_of(kKey), bytes_of(kIv)); }},
    {"Aes256Encrypt_NullData",
     [] { expect_aes256_encrypt_fails(nullptr, 16, bytes_of(kKey), bytes_of(kIv)); }},
    {"Aes256Encrypt_NullKey",
     [] { expect_aes256_encrypt_fails(bytes_of(kPlain), 16, nullptr, bytes_of(kIv)); }},
    {"Aes256Encrypt_NullIv",
     [] { expect_aes256_encrypt_fails(bytes_of(kPlain), 16, bytes_of(kKey), nullptr); }},
    // 16 * (n / 16 + 1) bytes would not fit in the int result: refused by the length alone,
    // before the one-byte buffer is read.
    {"Aes256Encrypt_CiphertextTooLongForInt",
     [] { expect_aes256_encrypt_fails(kOne, INT_MAX - 15, bytes_of(kKey), bytes_of(kIv)); }},
    {"Aes256Encrypt_NullOut",
     [] {
       EXPECT_EQ(-1, ciphers().Aes256Encrypt(bytes_of(kPlain), 16, bytes_of(kKey), bytes_of(kIv),
                                             nullptr));
     }},

    {"AES256Decrypt_WrongKey", [] { expect_aes256_decrypt_fails(buffer_cipher(), kWrongKey); }},
    {"AES256Decrypt_DamagedCiphertext",
     [] { expect_aes256_decrypt_fails(damage_padding(buffer_cipher()), kKey); }},
    {"AES256Decrypt_NotAMultipleOf16",
     [] { expect_aes256_decrypt_fails(buffer_cipher().substr(0, 20), kKey); }},
    {"AES256Decrypt_EmptyCiphertext", [] { expect_aes256_decrypt_fails("", kKey); }},

    {"Md5Digest_NegativeLength", [] { EXPECT_EQ("", ks::Md5Digest(kOne, -1)); }},
    {"Md5Digest_NullData", [] { EXPECT_EQ("", ks::Md5Digest(nullptr, 1)); }},
    {"Sha1Digest_NegativeLength", [] { EXPECT_EQ("", ks::Sha1Digest(kOne, -1)); }},
    {"Sha1Digest_NullData", [] { EXPECT_EQ("", ks::Sha1Digest(nullptr, 1)); }},
    // No argument makes these two fail: empty input is a message like any other.
    {"Sha256Encrypt_EmptyInputIsNoFailure", [] { EXPECT_EQ(64u, ks::Sha256Encrypt("").size()); }},
    {"HmacSHA256Encrypt_EmptyKeyAndMessageAreNoFailure",
     [] { EXPECT_EQ(64u, ks::HmacSHA256Encrypt("", "").size()); }},

    {"RandCode_Zero", [] { EXPECT_EQ("", ks::RandCode(0)); }},
    {"RandCode_Negative", [] { EXPECT_EQ("", ks::RandCode(-1)); }},
    {"RandCode_IntMin", [] { EXPECT_EQ("", ks::RandCode(INT_MIN)); }},

    {"QRCodeEncrypt_SevenByteCode", [] { expect_qr_refused("1234567"); }},
    {"QRCodeEncrypt_NineByteCode", [] { expect_qr_refused("123456789"); }},
    {"QRCodeEncrypt_EmptyCode", [] { expect_qr_refused(""); }},
};

class FailureSignal : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureSignal, IsGiven) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(AllFunctions, FailureSignal, testing::ValuesIn(kFailures), RowName());

// The failure signals whose check takes more than one call.
TEST(Base64DecodeFailure, NullOutLen) {
  Bytes out = sentinels(16);
  EXPECT_EQ(-1, ks::Base64Decode(bytes_of("QUJD"), 4, out.data(), nullptr));
  expect_untouched(out);
}

TEST(AesDecryptFailure, NegativeLength) {
  Bytes out = sentinels(64);
  int n = 12345;
  EXPECT_EQ(-1,
            ciphers().AesDecrypt(bytes_of(text_cipher()), -44, bytes_of(kTextKey), out.data(), &n));
  EXPECT_EQ(0, n);
  expect_untouched(out);
}

TEST(AesDecryptFailure, NullData) {
  Bytes out = sentinels(64);
  int n = 12345;
  EXPECT_EQ(-1, ciphers().AesDecrypt(nullptr, 44, bytes_of(kTextKey), out.data(), &n));
  EXPECT_EQ(0, n);
}

TEST(AesDecryptFailure, NullOut) {
  const std::string text = text_cipher();
  int n = 12345;
  EXPECT_EQ(-1,
            ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(kTextKey), nullptr, &n));
  EXPECT_EQ(0, n);
}

TEST(AesDecryptFailure, NullOutLen) {
  const std::string text = text_cipher();
  Bytes out = sentinels(64);
  EXPECT_EQ(-1, ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(kTextKey),
                                     out.data(), nullptr));
  expect_untouched(out);
}

TEST(AES256DecryptFailure, NegativeLength) {
  Bytes out = sentinels(64);
  EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(buffer_cipher()), -48, bytes_of(kKey),
                                        bytes_of(kIv), out.data()));
  expect_untouched(out);
}

TEST(AES256DecryptFailure, NullArguments) {
  const std::string c = buffer_cipher();
  Bytes out = sentinels(64);
  EXPECT_EQ(-1, ciphers().AES256Decrypt(nullptr, 48, bytes_of(kKey), bytes_of(kIv), out.data()));
  EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(c), 48, nullptr, bytes_of(kIv), out.data()));
  EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(c), 48, bytes_of(kKey), nullptr, out.data()));
  expect_untouched(out);
  EXPECT_EQ(-1, ciphers().AES256Decrypt(bytes_of(c), 48, bytes_of(kKey), bytes_of(kIv), nullptr));
}

// A null pointer with count 0 is empty input, not a failure.
TEST(NullWithCountZero, IsEmptyInput) {
  const unsigned char empty[1] = {0};
  EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", ks::Md5Digest(nullptr, 0));
  EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", ks::Sha1Digest(nullptr, 0));
  EXPECT_EQ("", ks::Base64Encode(nullptr, 0));

  int n = 12345;
  unsigned char out[32];
  EXPECT_EQ(0, ks::Base64Decode(nullptr, 0, out, &n));
  EXPECT_EQ(0, n);

  const std::string text = ciphers().AesEncrypt(nullptr, 0, bytes_of(kTextKey));
  EXPECT_EQ(24u, text.size());
  EXPECT_EQ(ciphers().AesEncrypt(empty, 0, bytes_of(kTextKey)), text);

  unsigned char a[16], b[16];
  ASSERT_EQ(16, ciphers().Aes256Encrypt(nullptr, 0, bytes_of(kKey), bytes_of(kIv), a));
  ASSERT_EQ(16, ciphers().Aes256Encrypt(empty, 0, bytes_of(kKey), bytes_of(kIv), b));
  EXPECT_EQ(to_hex(string_of(a, 16)), to_hex(string_of(b, 16)));
}

}  // namespace
