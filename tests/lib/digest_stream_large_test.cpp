// SPDX-License-Identifier: Apache-2.0
// DigestStream past 4 GiB of input in total, where a 32-bit byte count would wrap: every
// algorithm against OpenSSL's EVP digests and EVP_MAC fed the same pieces. About a minute of
// hashing, little memory; labelled "large", which the sanitizer, valgrind and coverage stages
// leave out.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::uint64_t kTotal = (std::uint64_t{4} << 30) + kPiece + 7;

// Feeds kTotal bytes in pieces of kPiece (the last one short) to both sinks.
void feed(const std::function<void(const char*, std::size_t)>& sink) {
  const std::string piece = pattern(kPiece, 37, 11);
  for (std::uint64_t done = 0; done < kTotal;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, kTotal - done));
    sink(piece.data(), n);
    done += n;
  }
}

void evp_stream(const EVP_MD* md, ks::DigestStream stream, bool upper) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EXPECT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr));
  feed([&](const char* p, std::size_t n) {
    stream.Update(p, n);
    EVP_DigestUpdate(ctx, p, n);
  });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(1, EVP_DigestFinal_ex(ctx, digest, &len));
  EVP_MD_CTX_free(ctx);
  EXPECT_EQ(to_hex(digest, len, upper ? kHexUpper : kHexLower), stream.Final());
}

TEST(LargeStreams, Md5PastFourGiB) {
  evp_stream(EVP_md5(), ks::DigestStream::Md5(), true);
}
TEST(LargeStreams, Sha1PastFourGiB) {
  evp_stream(EVP_sha1(), ks::DigestStream::Sha1(), true);
}
TEST(LargeStreams, Sha256PastFourGiB) {
  evp_stream(EVP_sha256(), ks::DigestStream::Sha256(), false);
}

TEST(LargeStreams, HmacPastFourGiB) {
  const std::string key = "large stream key";
  ks::DigestStream stream = ks::DigestStream::HmacSHA256(key);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  ASSERT_NE(nullptr, mac);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0), OSSL_PARAM_END};
  ASSERT_EQ(1, EVP_MAC_init(ctx, bytes_of(key), key.size(), params));
  feed([&](const char* p, std::size_t n) {
    stream.Update(p, n);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p), n);
  });
  unsigned char out[32];
  std::size_t len = 0;
  ASSERT_EQ(1, EVP_MAC_final(ctx, out, &len, sizeof out));
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  const std::string expected = to_hex(out, len);
  EXPECT_TRUE(stream.Verify(expected));
}

}  // namespace
