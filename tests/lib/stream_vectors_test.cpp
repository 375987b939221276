// SPDX-License-Identifier: Apache-2.0
// Tink's streaming AEAD vectors through the format's internal step (cipher/stream_format.h),
// which takes the hash, the derived key's size, the segment size and, for sealing, the salt
// and the prefix: each stream is opened segment by segment, and sealed again byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cipher/stream_format.h"
#include "support.h"

namespace {

using namespace korvel_test;

korvel::StreamFormat format_of(const Vector& v) {
  const std::string& hash = v["hash"];
  return korvel::StreamFormat{hash == "SHA1"     ? korvel::StreamHash::sha1
                              : hash == "SHA512" ? korvel::StreamHash::sha512
                                                 : korvel::StreamHash::sha256,
                              std::stoul(v["key_size"]), std::stoul(v["segment"])};
}

// The lengths of a stream's segments (ciphertext and tag), in order, from its length.
std::vector<std::size_t> segment_lengths(const korvel::StreamFormat& f, std::size_t stream) {
  std::vector<std::size_t> lengths;
  std::size_t rest = stream - f.header_size();
  for (std::uint64_t i = 0; rest > 0; ++i) {
    const std::size_t full = f.plain_size(i) + korvel::kStreamTagSize;
    lengths.push_back(rest > full ? full : rest);
    rest -= lengths.back();
  }
  return lengths;
}

const unsigned char* u(const std::string& s) { return bytes_of(s); }

TEST(TinkStreamVectors, TinkStreamsOpen) {
  for (const Vector& v : read_vectors("tink_streaming_aead.txt")) {
    SCOPED_TRACE(v.where);
    const korvel::StreamFormat f = format_of(v);
    const std::string& stream = v["stream"];
    korvel::StreamKey key;
    ASSERT_TRUE(
        key.resume(f, u(v["key"]), v["key"].size(), u(v["aad"]), v["aad"].size(), u(stream)));
    std::string plain;
    std::size_t at = f.header_size();
    const std::vector<std::size_t> lengths = segment_lengths(f, stream.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const bool last = i + 1 == lengths.size();
      ASSERT_TRUE(korvel::segment_fits(f, i, last, lengths[i] - 16));
      std::string out(lengths[i] - 16, '\0');
      ASSERT_TRUE(
          key.open(i, last, u(stream) + at, lengths[i], reinterpret_cast<unsigned char*>(&out[0])));
      // The same segment as the other kind (last or not) fails: the flag is in the nonce.
      std::string wrong(lengths[i], '\0');
      EXPECT_FALSE(key.open(i, !last, u(stream) + at, lengths[i],
                            reinterpret_cast<unsigned char*>(&wrong[0])));
      plain += out;
      at += lengths[i];
    }
    EXPECT_EQ(v["plaintext"], plain);
  }
}

TEST(TinkStreamVectors, TinkStreamsSealAgain) {
  for (const Vector& v : read_vectors("tink_streaming_aead.txt")) {
    SCOPED_TRACE(v.where);
    const korvel::StreamFormat f = format_of(v);
    const std::string& stream = v["stream"];
    const std::string& plain = v["plaintext"];
    std::string out(f.header_size(), '\0');
    korvel::StreamKey key;
    ASSERT_TRUE(key.begin(f, u(v["key"]), v["key"].size(), u(v["aad"]), v["aad"].size(),
                          u(stream) + 1, u(stream) + 1 + f.key_size,
                          reinterpret_cast<unsigned char*>(&out[0])));
    std::size_t at = 0;
    for (std::uint64_t i = 0;; ++i) {
      const std::size_t n = std::min(f.plain_size(i), plain.size() - at);
      const bool last = at + n == plain.size();
      std::string segment(n + 16, '\0');
      ASSERT_TRUE(
          key.seal(i, last, u(plain) + at, n, reinterpret_cast<unsigned char*>(&segment[0])));
      out += segment;
      at += n;
      if (last) break;
    }
    EXPECT_EQ(to_hex(stream), to_hex(out));
  }
}

// A header whose length byte is not the format's is refused before any key is derived.
TEST(TinkStreamVectors, HeaderOfAnotherLengthIsRefused) {
  const Vector v = read_vectors("tink_streaming_aead.txt").front();
  const korvel::StreamFormat f = format_of(v);
  std::string stream = v["stream"];
  korvel::StreamKey key;
  for (const int first : {0x00, 0x17, 0x19, 0x28, 0xff}) {
    stream[0] = static_cast<char>(first);
    EXPECT_FALSE(key.resume(f, u(v["key"]), 16, u(v["aad"]), 3, u(stream)));
    EXPECT_FALSE(key.keyed());
  }
}

}  // namespace

namespace {

using namespace korvel_test;

// The key derivation alone, with each hash the internal step takes.
TEST(HkdfVectors, PublishedAndPythonCases) {
  for (const char* file : {"hkdf_rfc5869.txt", "hkdf_python.txt"}) {
    for (const Vector& v : read_vectors(file)) {
      SCOPED_TRACE(v.where);
      const std::string& hash = v["hash"];
      const std::string& okm = v["okm"];
      std::string out(okm.size(), '\0');
      ASSERT_TRUE(korvel::hkdf(hash == "SHA1"     ? korvel::StreamHash::sha1
                               : hash == "SHA512" ? korvel::StreamHash::sha512
                                                  : korvel::StreamHash::sha256,
                               bytes_of(v["ikm"]), v["ikm"].size(), bytes_of(v["salt"]),
                               v["salt"].size(), bytes_of(v["info"]), v["info"].size(),
                               bytes_of(out), out.size()));
      EXPECT_EQ(to_hex(okm), to_hex(out));
    }
  }
}

}  // namespace
