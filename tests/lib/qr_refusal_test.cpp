// SPDX-License-Identifier: Apache-2.0
// QRCodeDecrypt gives a caller nothing to tell its refusals apart by: well-formed tokens
// sealed here with OpenSSL directly under the right key, whose 32 decrypted bytes fail the
// reader's checks in different places (the filler, the padding block, a padding that
// OpenSSL's own check would accept for another length), all get the same empty result and
// leave the caller's error queue exactly as it was.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kKeyText = "refusal key text";
const std::string kSalt = "Qx7Lm2Zp";

// The two blocks under the key QRCodeEncrypt derives, raw AES-256-CBC without padding, as
// 64 hex digits.
std::string seal_blocks(const std::string& plain, const std::string& salt = kSalt) {
  const std::string key = ks::HmacSHA256Encrypt(kKeyText, salt).substr(0, 32);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  unsigned char out[32];
  int n = 0, last = 0;
  EXPECT_EQ(32u, plain.size());
  EXPECT_EQ(1, EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes_of(key), kFixedIv));
  EXPECT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx.get(), 0));
  EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out, &n, bytes_of(plain), 32));
  EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out + n, &last));
  return to_hex(string_of(out, n + last));
}

const std::string kFullPadding(16, '\x10');

struct RefusedBlocks : NamedRow {
  std::string plain;  // the 32 bytes the token decrypts to
};

const RefusedBlocks kRefused[] = {
    {"FillerCharacterOutsideAlphabet",
     "K7Q2M9XA"
     "abc!efgh" +
         kFullPadding},
    {"FillerWithZeroByte", "K7Q2M9XA" + std::string("abc\0efgh", 8) + kFullPadding},
    {"PaddingBlockLastByteWrong", "K7Q2M9XAabcdefgh" + std::string(15, '\x10') + '\x11'},
    {"PaddingBlockFirstByteWrong",
     "K7Q2M9XAabcdefgh" + std::string(1, '\x11') + std::string(15, '\x10')},
    {"PaddingOfOneByte", "K7Q2M9XAabcdefgh" + std::string(15, 'p') + '\x01'},
    {"PaddingOfFifteenBytes", "K7Q2M9XAabcdefgh" + std::string(1, 'p') + std::string(15, '\x0f')},
    {"PaddingOfZeros", "K7Q2M9XAabcdefgh" + std::string(16, '\0')},
    {"BothWrong",
     "K7Q2M9XA"
     "abc!efgh" +
         std::string(16, '\0')},
};

class QrRefusal : public testing::TestWithParam<RefusedBlocks> {};

TEST_P(QrRefusal, LooksLikeEveryOther) {
  ASSERT_EQ("K7Q2M9XA", ciphers().QRCodeDecrypt(kKeyText, kSalt,
                                                seal_blocks("K7Q2M9XAabcdefgh" + kFullPadding)))
      << "the sealing here is the library's";
  const std::string token = seal_blocks(GetParam().plain);
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 7);
  const unsigned long own = ERR_peek_last_error();
  EXPECT_EQ("", ciphers().QRCodeDecrypt(kKeyText, kSalt, token));
  EXPECT_EQ(own, ERR_get_error()) << "the caller's entry, and nothing after it";
  EXPECT_EQ(0u, ERR_get_error());
}

INSTANTIATE_TEST_SUITE_P(QrDecrypt, QrRefusal, testing::ValuesIn(kRefused), RowName());

bool is_code_char(int b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Each of the 256 byte values in one salt position and in one filler position of a token
// sealed under that salt: the 62 of the alphabet open, every other is refused, the bytes next
// to the alphabet's runs ('/', ':', '@', '[', '`', '{') and those of the top half included.
TEST(QrAlphabet, EveryByteOutsideTheAlphabetIsRefusedInSaltAndFiller) {
  const std::string code = "K7Q2M9XA";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string expected = is_code_char(b) ? code : "";
    std::string salt = kSalt;
    salt[3] = static_cast<char>(b);
    EXPECT_EQ(expected, ciphers().QRCodeDecrypt(
                            kKeyText, salt, seal_blocks(code + "abcdefgh" + kFullPadding, salt)))
        << "in the salt";
    std::string filler = "abcdefgh";
    filler[5] = static_cast<char>(b);
    EXPECT_EQ(expected,
              ciphers().QRCodeDecrypt(kKeyText, kSalt, seal_blocks(code + filler + kFullPadding)))
        << "in the filler";
  }
}

}  // namespace
