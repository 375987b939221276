// The failure signal of every function, in one table: bad arguments, and for the two
// decryptors malformed, damaged or wrongly keyed ciphertext. A failed decryption must leave
// no plaintext in the caller's buffer, so the fixture fills buffers with a sentinel and
// checks afterwards that every byte is the sentinel or wiped to zero.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <climits>
#include <functional>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr unsigned char kSentinel = 0xA5;
// 32 bytes without zero or sentinel bytes; the ciphertexts below hold it in two blocks and a
// third block of padding.
const std::string kPlain = "Plaintext that must not leak!!!!";
const char* const kTextKey = "right key text!!";
// Under these wrong keys the last block decrypts to bytes ending in 0xc6 and 0xc9 (worked out
// with Python's cryptography package), so the padding check rejects them.
const char* const kWrongTextKey = "wrong key text!!";
const std::string kKey = Pattern(32, 1, 0);
const std::string kWrongKey = Pattern(32, 1, 1);
const std::string kIv = Pattern(16, 1, 100);

using Buf = std::vector<unsigned char>;
Buf Sentinels(std::size_t n) { return Buf(n, kSentinel); }

void ExpectUntouched(const Buf& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    ASSERT_EQ(kSentinel, b[i]) << "byte " << i << " was written";
}

void ExpectNoPlaintext(const Buf& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    ASSERT_TRUE(b[i] == kSentinel || b[i] == 0)
        << "byte " << i << " holds 0x" << std::hex << int{b[i]} << " after a failed decryption";
}

std::string TextCipher() { return ks::AesEncrypt(U(kPlain), Len(kPlain), U(kTextKey)); }

std::string BufferCipher() {
  unsigned char out[48];
  EXPECT_EQ(48, ks::Aes256Encrypt(U(kPlain), Len(kPlain), U(kKey), U(kIv), out));
  return S(out, 48);
}

// Flips the top bit of the last byte of the second block: the first block still decrypts to
// genuine plaintext, and the padding byte of the third becomes 0x90, which no check accepts.
std::string Damaged(std::string cipher) {
  cipher[31] = static_cast<char>(cipher[31] ^ 0x80);
  return cipher;
}

std::string Base64(const std::string& bytes) { return ks::Base64Encode(U(bytes), Len(bytes)); }

void ExpectAesDecryptFails(const std::string& text, const unsigned char* key) {
  Buf out = Sentinels(3 * (text.size() / 4) + 16);
  int n = 12345;
  EXPECT_EQ(-1, ks::AesDecrypt(U(text), Len(text), key, out.data(), &n));
  EXPECT_EQ(0, n);
  ExpectNoPlaintext(out);
}

void ExpectAes256DecryptFails(const std::string& cipher, const std::string& key) {
  Buf out = Sentinels(cipher.size() + 16);
  EXPECT_EQ(-1, ks::AES256Decrypt(U(cipher), Len(cipher), U(key), U(kIv), out.data()));
  ExpectNoPlaintext(out);
}

void ExpectBase64DecodeMalformed(const unsigned char* data, int len, bool withOut = true) {
  Buf out = Sentinels(16);
  int n = 12345;
  EXPECT_EQ(0, ks::Base64Decode(data, len, withOut ? out.data() : nullptr, &n));
  EXPECT_EQ(-1, n);
}

void ExpectAes256EncryptFails(const unsigned char* data, int len, const unsigned char* key,
                              const unsigned char* iv) {
  Buf out = Sentinels(64);
  EXPECT_EQ(-1, ks::Aes256Encrypt(data, len, key, iv, out.data()));
  ExpectUntouched(out);
}

void ExpectQrRefused(const std::string& code) {
  std::string salt = "unchanged";
  EXPECT_EQ("", ks::QRCodeEncrypt("key text", code, salt));
  EXPECT_EQ("unchanged", salt);
}

struct FailureCase {
  const char* name;
  std::function<void()> check;
};
// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

const unsigned char kOne[1] = {'x'};
// Big enough that 4 * ceil(n / 3) exceeds INT_MAX: refused by its length alone, before any
// byte is read, so a one-byte buffer is safe.
constexpr int kTooLongForBase64 = 1610612734;

const FailureCase kFailures[] = {
    {"Base64Encode_NegativeLength", [] { EXPECT_EQ("", ks::Base64Encode(kOne, -1)); }},
    {"Base64Encode_NullData", [] { EXPECT_EQ("", ks::Base64Encode(nullptr, 3)); }},
    {"Base64Encode_TextTooLongForInt",
     [] { EXPECT_EQ("", ks::Base64Encode(kOne, kTooLongForBase64)); }},

    {"Base64Decode_NegativeLength", [] { ExpectBase64DecodeMalformed(U("QQ=="), -4); }},
    {"Base64Decode_NullData", [] { ExpectBase64DecodeMalformed(nullptr, 4); }},
    {"Base64Decode_NullOut", [] { ExpectBase64DecodeMalformed(U("QQ=="), 4, false); }},
    {"Base64Decode_NullOutLen",
     [] {
       Buf out = Sentinels(16);
       EXPECT_EQ(-1, ks::Base64Decode(U("QUJD"), 4, out.data(), nullptr));
       ExpectUntouched(out);
     }},

    {"AesEncrypt_NullKey", [] { EXPECT_EQ("", ks::AesEncrypt(U(kPlain), Len(kPlain), nullptr)); }},
    {"AesEncrypt_NegativeLength",
     [] { EXPECT_EQ("", ks::AesEncrypt(U(kPlain), -1, U(kTextKey))); }},
    {"AesEncrypt_NullData", [] { EXPECT_EQ("", ks::AesEncrypt(nullptr, 5, U(kTextKey))); }},
    // The Base64 text of the ciphertext of 1,610,612,720 bytes would not fit in an int: refused
    // before encrypting, so the one-byte buffer is never read.
    {"AesEncrypt_TextTooLongForInt",
     [] { EXPECT_EQ("", ks::AesEncrypt(kOne, 1610612720, U(kTextKey))); }},

    {"AesDecrypt_WrongKey", [] { ExpectAesDecryptFails(TextCipher(), U(kWrongTextKey)); }},
    {"AesDecrypt_DamagedCiphertext",
     [] { ExpectAesDecryptFails(Base64(Damaged(DecodeBase64(TextCipher()))), U(kTextKey)); }},
    {"AesDecrypt_NotAMultipleOf16",
     [] { ExpectAesDecryptFails(Base64(DecodeBase64(TextCipher()).substr(0, 20)), U(kTextKey)); }},
    {"AesDecrypt_EmptyCiphertext", [] { ExpectAesDecryptFails("", U(kTextKey)); }},
    {"AesDecrypt_MalformedBase64",
     [] { ExpectAesDecryptFails(TextCipher().replace(5, 1, "*"), U(kTextKey)); }},
    {"AesDecrypt_NullKey", [] { ExpectAesDecryptFails(TextCipher(), nullptr); }},
    {"AesDecrypt_NegativeLength",
     [] {
       Buf out = Sentinels(64);
       int n = 12345;
       EXPECT_EQ(-1, ks::AesDecrypt(U(TextCipher()), -44, U(kTextKey), out.data(), &n));
       EXPECT_EQ(0, n);
       ExpectUntouched(out);
     }},
    {"AesDecrypt_NullData",
     [] {
       Buf out = Sentinels(64);
       int n = 12345;
       EXPECT_EQ(-1, ks::AesDecrypt(nullptr, 44, U(kTextKey), out.data(), &n));
       EXPECT_EQ(0, n);
     }},
    {"AesDecrypt_NullOut",
     [] {
       const std::string text = TextCipher();
       int n = 12345;
       EXPECT_EQ(-1, ks::AesDecrypt(U(text), Len(text), U(kTextKey), nullptr, &n));
       EXPECT_EQ(0, n);
     }},
    {"AesDecrypt_NullOutLen",
     [] {
       const std::string text = TextCipher();
       Buf out = Sentinels(64);
       EXPECT_EQ(-1, ks::AesDecrypt(U(text), Len(text), U(kTextKey), out.data(), nullptr));
       ExpectUntouched(out);
     }},

    {"Aes256Encrypt_NegativeLength",
     [] { ExpectAes256EncryptFails(U(kPlain), -1, U(kKey), U(kIv)); }},
    {"Aes256Encrypt_NullData", [] { ExpectAes256EncryptFails(nullptr, 16, U(kKey), U(kIv)); }},
    {"Aes256Encrypt_NullKey", [] { ExpectAes256EncryptFails(U(kPlain), 16, nullptr, U(kIv)); }},
    {"Aes256Encrypt_NullIv", [] { ExpectAes256EncryptFails(U(kPlain), 16, U(kKey), nullptr); }},
    {"Aes256Encrypt_NullOut",
     [] { EXPECT_EQ(-1, ks::Aes256Encrypt(U(kPlain), 16, U(kKey), U(kIv), nullptr)); }},

    {"AES256Decrypt_WrongKey", [] { ExpectAes256DecryptFails(BufferCipher(), kWrongKey); }},
    {"AES256Decrypt_DamagedCiphertext",
     [] { ExpectAes256DecryptFails(Damaged(BufferCipher()), kKey); }},
    {"AES256Decrypt_NotAMultipleOf16",
     [] { ExpectAes256DecryptFails(BufferCipher().substr(0, 20), kKey); }},
    {"AES256Decrypt_EmptyCiphertext", [] { ExpectAes256DecryptFails("", kKey); }},
    {"AES256Decrypt_NegativeLength",
     [] {
       Buf out = Sentinels(64);
       EXPECT_EQ(-1, ks::AES256Decrypt(U(BufferCipher()), -48, U(kKey), U(kIv), out.data()));
       ExpectUntouched(out);
     }},
    {"AES256Decrypt_NullArguments",
     [] {
       const std::string c = BufferCipher();
       Buf out = Sentinels(64);
       EXPECT_EQ(-1, ks::AES256Decrypt(nullptr, 48, U(kKey), U(kIv), out.data()));
       EXPECT_EQ(-1, ks::AES256Decrypt(U(c), 48, nullptr, U(kIv), out.data()));
       EXPECT_EQ(-1, ks::AES256Decrypt(U(c), 48, U(kKey), nullptr, out.data()));
       ExpectUntouched(out);
       EXPECT_EQ(-1, ks::AES256Decrypt(U(c), 48, U(kKey), U(kIv), nullptr));
     }},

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

    {"QRCodeEncrypt_SevenByteCode", [] { ExpectQrRefused("1234567"); }},
    {"QRCodeEncrypt_NineByteCode", [] { ExpectQrRefused("123456789"); }},
    {"QRCodeEncrypt_EmptyCode", [] { ExpectQrRefused(""); }},
};

class FailureSignal : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureSignal, IsGiven) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(AllFunctions, FailureSignal, testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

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

  const std::string text = ks::AesEncrypt(nullptr, 0, U(kTextKey));
  EXPECT_EQ(24u, text.size());
  EXPECT_EQ(ks::AesEncrypt(empty, 0, U(kTextKey)), text);

  unsigned char a[16], b[16];
  ASSERT_EQ(16, ks::Aes256Encrypt(nullptr, 0, U(kKey), U(kIv), a));
  ASSERT_EQ(16, ks::Aes256Encrypt(empty, 0, U(kKey), U(kIv), b));
  EXPECT_EQ(Hex(S(a, 16)), Hex(S(b, 16)));
}

}  // namespace
