// SPDX-License-Identifier: Apache-2.0
// The padding check against OpenSSL's own. Ciphertexts are made here with OpenSSL's padding
// off, so that the last block decrypts to any bytes at all: ending in each byte value 0-255,
// either alone or as a run of 16, and each padding of 2-16 bytes with one of its bytes wrong
// (the first included). OpenSSL, decrypting with its padding on, gives the verdict and the
// plaintext; AES256Decrypt (into a buffer and in place) and AesDecrypt must give the same.
// Both fill pOut with a sentinel first: an accepted decryption writes the plaintext and leaves
// every byte past it as it was (in place, the ciphertext's); a refused one leaves no
// plaintext, and in place wipes all but the ciphertext's last block.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The plaintext's blocks encrypted as they stand, with no padding added.
std::string raw_encrypt(const EVP_CIPHER* cipher, const std::string& key, const unsigned char* iv,
                        const std::string& plain) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::vector<unsigned char> out(plain.size() + 16);
  int n = 0, last = 0;
  EXPECT_EQ(1, EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes_of(key), iv));
  EXPECT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx.get(), 0));
  EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, bytes_of(plain), length_of(plain)));
  EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &last));
  return string_of(out.data(), n + last);
}

// OpenSSL's decryption with its PKCS#7 check: whether it accepts, and the plaintext.
struct Verdict {
  bool accepted;
  std::string plain;
};
Verdict openssl_decrypt(const EVP_CIPHER* cipher, const std::string& key,
                        const unsigned char* iv, const std::string& ciphertext) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::vector<unsigned char> out(ciphertext.size() + 16);
  int n = 0, last = 0;
  EXPECT_EQ(1, EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes_of(key), iv));
  EXPECT_EQ(1, EVP_DecryptUpdate(ctx.get(), out.data(), &n, bytes_of(ciphertext),
                                 length_of(ciphertext)));
  const bool accepted = EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) == 1;
  ERR_clear_error();  // OpenSSL's refusal pushes an entry
  return {accepted, accepted ? string_of(out.data(), n + last) : std::string()};
}

struct LastBlock {
  std::string name;
  std::string bytes;  // 16
};

std::vector<LastBlock> last_blocks() {
  std::vector<LastBlock> blocks;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    blocks.push_back({"16 bytes of " + std::to_string(b), std::string(16, c)});
    blocks.push_back({"'q' * 15 then " + std::to_string(b), std::string(15, 'q') + c});
  }
  for (std::size_t pad = 2; pad <= 16; ++pad)
    for (std::size_t wrong = 16 - pad; wrong < 15; ++wrong) {
      std::string block = std::string(16 - pad, 'q') + std::string(pad, static_cast<char>(pad));
      block[wrong] = static_cast<char>(pad ^ 1);
      blocks.push_back({"padding of " + std::to_string(pad) + ", byte " + std::to_string(wrong) +
                            " wrong",
                        block});
    }
  return blocks;
}

// A genuine first block, then the crafted one.
const std::string kFirstBlock = "genuine block 1.";

// What a decryption of cipher_size bytes left in out, which held `before`.
void expect_as_openssl(const Verdict& verdict, int result, const Bytes& out, const Bytes& before,
                       std::size_t cipher_size) {
  if (!verdict.accepted) {
    EXPECT_EQ(-1, result);
    for (std::size_t i = 0; i + 16 < cipher_size; ++i)
      ASSERT_TRUE(out[i] == 0 || out[i] == before[i]) << "byte " << i << " written, not wiped";
    for (std::size_t i = cipher_size - 16; i < out.size(); ++i)
      ASSERT_EQ(before[i], out[i]) << "byte " << i << " of the last block not put back";
    return;
  }
  ASSERT_EQ(length_of(verdict.plain), result);
  EXPECT_EQ(to_hex(verdict.plain), to_hex(string_of(out.data(), result)));
  const std::size_t plain = verdict.plain.size();
  EXPECT_EQ(to_hex(string_of(before.data() + plain, static_cast<int>(out.size() - plain))),
            to_hex(string_of(out.data() + plain, static_cast<int>(out.size() - plain))))
      << "bytes past the plaintext changed";
}

TEST(BufferCipherLastBlock, VerdictAndPlaintextAsOpenSsl) {
  const std::string key = pattern(32, 71, 3);
  const std::string iv = pattern(16, 17, 9);
  for (const LastBlock& last : last_blocks()) {
    SCOPED_TRACE(last.name);
    const std::string cipher =
        raw_encrypt(EVP_aes_256_cbc(), key, bytes_of(iv), kFirstBlock + last.bytes);
    ASSERT_EQ(32u, cipher.size());
    const Verdict verdict = openssl_decrypt(EVP_aes_256_cbc(), key, bytes_of(iv), cipher);

    const Bytes before = sentinels(ks::AES256DecryptSize(32));
    Bytes out = before;
    expect_as_openssl(verdict,
                      ciphers().AES256Decrypt(bytes_of(cipher), 32, bytes_of(key), bytes_of(iv),
                                              out.data()),
                      out, before, 32);

    // In place: the buffer holds the ciphertext, then sentinels.
    Bytes in_place_before = before;
    std::copy(cipher.begin(), cipher.end(), in_place_before.begin());
    Bytes in_place = in_place_before;
    const int r = ciphers().AES256Decrypt(in_place.data(), 32, bytes_of(key), bytes_of(iv),
                                          in_place.data());
    SCOPED_TRACE("in place");
    if (!verdict.accepted) {
      // Wiped, but for the last block, which is the ciphertext's again.
      EXPECT_EQ(-1, r);
      EXPECT_EQ(to_hex(std::string(16, '\0')), to_hex(string_of(in_place.data(), 16)));
      EXPECT_EQ(to_hex(string_of(in_place_before.data() + 16, 32)),
                to_hex(string_of(in_place.data() + 16, 32)));
    } else {
      expect_as_openssl(verdict, r, in_place, in_place_before, 32);
    }
  }
}

TEST(TextCipherLastBlock, VerdictAndPlaintextAsOpenSsl) {
  const std::string key_text = "last-block key!!";  // 16 bytes: the AES-128 key itself
  for (const LastBlock& last : last_blocks()) {
    SCOPED_TRACE(last.name);
    const std::string cipher =
        raw_encrypt(EVP_aes_128_cbc(), key_text, kFixedIv, kFirstBlock + last.bytes);
    const Verdict verdict = openssl_decrypt(EVP_aes_128_cbc(), key_text, kFixedIv, cipher);
    const std::string text = encode_base64(cipher);

    const Bytes before = sentinels(ks::AesDecryptSize(length_of(text)));
    Bytes out = before;
    int n = -2;
    const int r = ciphers().AesDecrypt(bytes_of(text), length_of(text), bytes_of(key_text),
                                       out.data(), &n);
    if (verdict.accepted) {
      ASSERT_EQ(0, r);
      expect_as_openssl(verdict, n, out, before, 32);
    } else {
      EXPECT_EQ(0, n);
      expect_as_openssl(verdict, r, out, before, 32);
    }
  }
}

}  // namespace
