// SPDX-License-Identifier: Apache-2.0
// AesEncrypt's size limit, at its exact place: the largest input whose Base64 text fits in an
// int (1,610,612,719 bytes) encrypts to the right text, and one byte more is refused.
// Memory: the input is mapped zero pages, which take no memory of their own, but the call
// holds the 1.5 GiB ciphertext and its 2 GiB Base64 text at once, about 3.6 GiB at its peak;
// the check of the text against OpenSSL's own cipher and encoder works in 4 MiB pieces.
// A program and CTest label ("large") of its own, so that the sanitizer, valgrind and
// coverage stages can leave it out: it runs once, in the ci suite.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr int kLargest = 1610612719;
constexpr std::size_t kLargestText = 2147483628;  // 4 * ceil(16 * (kLargest / 16 + 1) / 3)

class ZeroPages {
 public:
  explicit ZeroPages(std::size_t n) : n_(n) {
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    p_ = p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
  }
  ~ZeroPages() {
    if (p_ != nullptr) munmap(const_cast<unsigned char*>(p_), n_);
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  const unsigned char* data() const { return p_; }

 private:
  const unsigned char* p_;
  std::size_t n_;
};

// The offset of the first character where text differs from the Base64 of AES-128-CBC over n
// zero bytes under key and iv, by OpenSSL's cipher and block encoder; text.size() when they
// agree, and 0 for a text of another length.
std::size_t first_difference(const std::string& text, const unsigned char* zeros, int n,
                             const unsigned char* key, const unsigned char* iv) {
  constexpr int kPiece = 3 << 20;  // a multiple of 16 and of 3: pieces encode on their own
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1) return 0;
  std::string cipher(kPiece + 16, '\0'), encoded(4 * (kPiece / 3 + 6), '\0');
  std::size_t at = 0;
  for (int done = 0; done <= n; done += kPiece) {
    auto* out = reinterpret_cast<unsigned char*>(&cipher[0]);
    int len = 0, last = 0;
    const int piece = n - done < kPiece ? n - done : kPiece;
    if (EVP_EncryptUpdate(ctx.get(), out, &len, zeros, piece) != 1) return at;
    if (piece < kPiece && EVP_EncryptFinal_ex(ctx.get(), out + len, &last) != 1) return at;
    const int chars =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&encoded[0]), out, len + last);
    if (at + static_cast<std::size_t>(chars) > text.size() ||
        std::memcmp(text.data() + at, encoded.data(), static_cast<std::size_t>(chars)) != 0)
      return at;
    at += static_cast<std::size_t>(chars);
  }
  return at == text.size() ? at : 0;
}

TEST(AesEncryptLimit, LargestInputEncryptsAndOneByteMoreIsRefused) {
  const ZeroPages zeros(static_cast<std::size_t>(kLargest) + 1);
  ASSERT_NE(nullptr, zeros.data());
  const char* key_text = "limit key";

  EXPECT_EQ("", ks::AesEncrypt(zeros.data(), kLargest + 1, bytes_of(key_text)));

  const std::string text = ks::AesEncrypt(zeros.data(), kLargest, bytes_of(key_text));
  ASSERT_EQ(kLargestText, text.size());
  unsigned char key[16] = {};
  std::memcpy(key, key_text, std::strlen(key_text));
  EXPECT_EQ(text.size(), first_difference(text, zeros.data(), kLargest, key, kFixedIv));
}

}  // namespace
