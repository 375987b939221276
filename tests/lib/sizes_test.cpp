// SPDX-License-Identifier: Apache-2.0
// The header's sizes, and its output-size helpers against what the functions really write: each
// call runs into a buffer of exactly the helper's size followed by a guard, which must stay
// untouched, and where the output fills its room (Base64 of zero bytes, the buffer cipher's
// ciphertext) the helper is checked to be exact, not just large enough. At the int limits, where
// the functions cannot be run in a test's memory, the values are worked out by hand.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// Usable where a constant is needed: a stack buffer sized at compile time.
static_assert(ks::Base64DecodeSize(8) == 6, "constexpr");
static_assert(ks::AesDecryptSize(24) == 34, "constexpr");
static_assert(ks::Aes256EncryptSize(16) == 32, "constexpr");
static_assert(ks::AES256DecryptSize(32) == 48, "constexpr");
static_assert(ks::Aes256GcmSealSize(0) == 28 && ks::Aes256GcmOpenSize(28) == 0, "constexpr");

constexpr std::size_t kGuard = 32;
const std::string kKey(32, 'k');
const std::string kIv(16, 'i');

// The boundaries around a block, around a Base64 quantum, and their multiples.
const int kLengths[] = {0,  1,  2,  3,  4,  5,  7,  8,  12, 15, 16,
                        17, 20, 31, 32, 33, 47, 48, 49, 64, 100};

// room bytes of kSentinel, then a guard of kSentinel that no call may reach.
Bytes room_and_guard(std::size_t room) { return sentinels(room + kGuard); }
void expect_guard_untouched(const Bytes& buffer, std::size_t room) {
  for (std::size_t i = room; i < buffer.size(); ++i) {
    ASSERT_EQ(kSentinel, buffer[i]) << "written past the helper's size, at byte " << i;
  }
}

TEST(SizeHelpers, Base64DecodeWritesExactlyItsRoom) {
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    // n characters of 'A', six zero bits each: malformed unless n is a multiple of 4, and
    // then n / 4 * 3 zero bytes, every byte of the room written.
    const std::string text(static_cast<std::size_t>(n), 'A');
    const std::size_t room = ks::Base64DecodeSize(n);
    EXPECT_EQ(static_cast<std::size_t>(n / 4 * 3), room);
    Bytes out = room_and_guard(room);
    int len = -2;
    ASSERT_EQ(0, ks::Base64Decode(bytes_of(text), n, out.data(), &len));
    expect_guard_untouched(out, room);
    if (n % 4 != 0) {
      EXPECT_EQ(-1, len);
      continue;
    }
    ASSERT_EQ(static_cast<int>(room), len);
    for (std::size_t i = 0; i < room; ++i) ASSERT_EQ(0, out[i]) << i;
  }
}

TEST(SizeHelpers, Base64DecodeRoomHoldsPaddedText) {
  // '=' padding: the room stays 3 * (n / 4), the padding's zero bytes included.
  for (const std::string text : {"QQ==", "QUI=", "QUJD", "QUJDRA==", "QUJDREU=", "QUJDREVG"}) {
    SCOPED_TRACE(text);
    const std::size_t room = ks::Base64DecodeSize(length_of(text));
    Bytes out = room_and_guard(room);
    int len = -2;
    ks::Base64Decode(bytes_of(text), length_of(text), out.data(), &len);
    ASSERT_GE(len, 1);
    EXPECT_LE(static_cast<std::size_t>(len), room);
    EXPECT_GT(static_cast<std::size_t>(len) + 3, room);
    expect_guard_untouched(out, room);
  }
}

TEST(SizeHelpers, AesDecryptRoomHoldsEveryPlaintext) {
  const unsigned char* key = bytes_of("size key");
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n));
    const std::string text = ciphers().AesEncrypt(bytes_of(plain), n, key);
    const std::size_t room = ks::AesDecryptSize(length_of(text));
    auto exact = heap_bytes(room);  // ASan builds catch a write past it
    int len = -2;
    ASSERT_EQ(0, ciphers().AesDecrypt(bytes_of(text), length_of(text), key, exact.get(), &len));
    ASSERT_EQ(n, len);
    Bytes out = room_and_guard(room);
    ASSERT_EQ(0, ciphers().AesDecrypt(bytes_of(text), length_of(text), key, out.data(), &len));
    expect_guard_untouched(out, room);
    EXPECT_EQ(plain, string_of(out.data(), len));
  }
}

TEST(SizeHelpers, Aes256EncryptWritesExactlyItsRoom) {
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n));
    const std::size_t room = ks::Aes256EncryptSize(n);
    EXPECT_EQ(static_cast<std::size_t>(16 + n / 16 * 16), room);
    auto exact = heap_bytes(room);
    EXPECT_EQ(static_cast<int>(room), ciphers().Aes256Encrypt(bytes_of(plain), n, bytes_of(kKey),
                                                              bytes_of(kIv), exact.get()));
    Bytes out = room_and_guard(room);
    EXPECT_EQ(static_cast<int>(room), ciphers().Aes256Encrypt(bytes_of(plain), n, bytes_of(kKey),
                                                              bytes_of(kIv), out.data()));
    expect_guard_untouched(out, room);
  }
}

TEST(SizeHelpers, AES256DecryptRoomHoldsEveryPlaintext) {
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n));
    const std::string cipher = buffer_encrypt(plain, kKey, kIv);
    const std::size_t room = ks::AES256DecryptSize(length_of(cipher));
    auto exact = heap_bytes(room);
    EXPECT_EQ(n, ciphers().AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(kKey),
                                         bytes_of(kIv), exact.get()));
    Bytes out = room_and_guard(room);
    EXPECT_EQ(n, ciphers().AES256Decrypt(bytes_of(cipher), length_of(cipher), bytes_of(kKey),
                                         bytes_of(kIv), out.data()));
    expect_guard_untouched(out, room);
  }
}

TEST(SizeHelpers, Aes256GcmSealWritesExactlyItsRoom) {
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n));
    const std::size_t room = ks::Aes256GcmSealSize(n);
    EXPECT_EQ(static_cast<std::size_t>(n) + 28, room);
    Bytes out = room_and_guard(room);
    EXPECT_EQ(static_cast<int>(room),
              ciphers().Aes256GcmSeal(bytes_of(plain), n, nullptr, 0, bytes_of(kKey), out.data()));
    expect_guard_untouched(out, room);
  }
}

TEST(SizeHelpers, Aes256GcmOpenWritesExactlyItsRoom) {
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    const std::string plain = pattern(static_cast<std::size_t>(n));
    const int box_len = static_cast<int>(ks::Aes256GcmSealSize(n));
    Bytes box(static_cast<std::size_t>(box_len));
    ASSERT_EQ(box_len,
              ciphers().Aes256GcmSeal(bytes_of(plain), n, nullptr, 0, bytes_of(kKey), box.data()));
    const std::size_t room = ks::Aes256GcmOpenSize(box_len);
    Bytes out = room_and_guard(room);
    ASSERT_EQ(static_cast<int>(room),
              ciphers().Aes256GcmOpen(box.data(), box_len, nullptr, 0, bytes_of(kKey), out.data()));
    expect_guard_untouched(out, room);
    EXPECT_EQ(plain, string_of(out.data(), n));
  }
}

// The header's fixed sizes against what the functions take and give: a constant that drifted
// from its format would size a caller's buffer or check wrongly.
TEST(SizeHelpers, ConstantsAreWhatTheFunctionsUse) {
  EXPECT_EQ(ks::kMd5HexChars, ks::Md5Digest(nullptr, 0).size());
  EXPECT_EQ(ks::kSha1HexChars, ks::Sha1Digest(nullptr, 0).size());
  EXPECT_EQ(ks::kSha256HexChars, ks::Sha256Encrypt("").size());
  EXPECT_EQ(ks::kSha256HexChars, ks::HmacSHA256Encrypt("", "").size());
  std::string salt;
  const std::string code(ks::kQrCodeBytes, 'C');
  const std::string token = ciphers().QRCodeEncrypt("key text", code, salt);
  EXPECT_EQ(ks::kQrTokenChars, token.size());
  EXPECT_EQ(ks::kQrSaltChars, salt.size());
  EXPECT_EQ(code, ciphers().QRCodeDecrypt("key text", salt, token));
  EXPECT_EQ("", ciphers().QRCodeEncrypt("key text", code + "C", salt));

  // One block of plaintext encrypts to two; the key and IV sizes are what the cipher reads
  // (a key or IV differing past them would change the ciphertext).
  EXPECT_EQ(2 * ks::kAesBlockBytes, ks::Aes256EncryptSize(ks::kAesBlockBytes));
  const std::string plain(ks::kAesBlockBytes, 'p');
  const std::string key = pattern(ks::kAes256KeyBytes);
  const std::string iv = pattern(ks::kAes256IvBytes, 3);
  EXPECT_EQ(buffer_encrypt(plain, key + "tail", iv + "tail"), buffer_encrypt(plain, key, iv));
  const std::string text_key(ks::kAesTextKeyBytes, 't');
  EXPECT_EQ(ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(text_key)),
            ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(text_key + "x")));
  EXPECT_NE(
      ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(text_key)),
      ciphers().AesEncrypt(bytes_of(plain), length_of(plain), bytes_of(text_key.substr(1) + "x")));

  // A box: the nonce, the ciphertext, the tag; the largest plaintext leaves room in an int.
  EXPECT_EQ(ks::kGcmNonceBytes + ks::kGcmTagBytes, ks::kGcmBoxOverheadBytes);
  EXPECT_EQ(ks::kGcmBoxOverheadBytes, ks::Aes256GcmSealSize(0));
  EXPECT_EQ(ks::kMaxInputBytes, static_cast<std::size_t>(INT_MAX));
  EXPECT_EQ(ks::kMaxInputBytes, ks::Aes256GcmSealSize(static_cast<int>(ks::kGcmMaxPlaintextBytes)));
  EXPECT_EQ(0u, ks::Aes256GcmSealSize(static_cast<int>(ks::kGcmMaxPlaintextBytes) + 1));
}

// Values at the int limits, worked out by hand; 0 where the function refuses the length.
struct LimitRow : NamedRow {
  std::size_t (*helper)(int);
  int len;
  std::size_t size;
};

const LimitRow kLimits[] = {
    {"Base64DecodeNegative", ks::Base64DecodeSize, -1, 0},
    {"Base64DecodeIntMin", ks::Base64DecodeSize, INT_MIN, 0},
    {"Base64DecodeIntMax", ks::Base64DecodeSize, INT_MAX, 1610612733},
    {"Base64DecodeLastQuantum", ks::Base64DecodeSize, INT_MAX - 3, 1610612733},
    {"Base64DecodeBeforeIt", ks::Base64DecodeSize, INT_MAX - 4, 1610612730},
    {"AesDecryptNegative", ks::AesDecryptSize, -1, 0},
    {"AesDecryptIntMin", ks::AesDecryptSize, INT_MIN, 0},
    {"AesDecryptIntMax", ks::AesDecryptSize, INT_MAX, 1610612749},
    {"Aes256EncryptNegative", ks::Aes256EncryptSize, -1, 0},
    {"Aes256EncryptIntMin", ks::Aes256EncryptSize, INT_MIN, 0},
    {"Aes256EncryptLongestAccepted", ks::Aes256EncryptSize, INT_MAX - 16, 2147483632},
    {"Aes256EncryptFirstRefused", ks::Aes256EncryptSize, INT_MAX - 15, 0},
    {"Aes256EncryptIntMax", ks::Aes256EncryptSize, INT_MAX, 0},
    {"AES256DecryptNegative", ks::AES256DecryptSize, -1, 0},
    {"AES256DecryptIntMin", ks::AES256DecryptSize, INT_MIN, 0},
    {"AES256DecryptLongestCiphertext", ks::AES256DecryptSize, INT_MAX - 15, 2147483648u},
    {"AES256DecryptIntMax", ks::AES256DecryptSize, INT_MAX, 2147483663u},
    {"Aes256GcmSealNegative", ks::Aes256GcmSealSize, -1, 0},
    {"Aes256GcmSealIntMin", ks::Aes256GcmSealSize, INT_MIN, 0},
    {"Aes256GcmSealSmall", ks::Aes256GcmSealSize, 17, 45},
    {"Aes256GcmSealLongestAccepted", ks::Aes256GcmSealSize, INT_MAX - 28, 2147483647},
    {"Aes256GcmSealFirstRefused", ks::Aes256GcmSealSize, INT_MAX - 27, 0},
    {"Aes256GcmSealIntMax", ks::Aes256GcmSealSize, INT_MAX, 0},
    {"Aes256GcmOpenIntMin", ks::Aes256GcmOpenSize, INT_MIN, 0},
    {"Aes256GcmOpenNegative", ks::Aes256GcmOpenSize, -1, 0},
    {"Aes256GcmOpenEmpty", ks::Aes256GcmOpenSize, 0, 0},
    {"Aes256GcmOpenLongestRefused", ks::Aes256GcmOpenSize, 27, 0},
    {"Aes256GcmOpenEmptyBox", ks::Aes256GcmOpenSize, 28, 0},
    {"Aes256GcmOpenOneByte", ks::Aes256GcmOpenSize, 29, 1},
    {"Aes256GcmOpenIntMax", ks::Aes256GcmOpenSize, INT_MAX, 2147483619},
};

class SizeLimits : public testing::TestWithParam<LimitRow> {};

TEST_P(SizeLimits, GiveTheWorkedValue) {
  EXPECT_EQ(GetParam().size, GetParam().helper(GetParam().len));
}

INSTANTIATE_TEST_SUITE_P(SizeHelpers, SizeLimits, testing::ValuesIn(kLimits), RowName());

// Where a helper gives 0, the function refuses the length without reading or writing, so
// these calls are safe on small buffers.
TEST(SizeHelpers, ZeroMeansTheFunctionRefuses) {
  unsigned char in[16] = {};
  Bytes out = sentinels(kGuard);
  for (int n : {INT_MAX - 15, INT_MAX}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(0u, ks::Aes256EncryptSize(n));
    EXPECT_EQ(-1, ciphers().Aes256Encrypt(in, n, bytes_of(kKey), bytes_of(kIv), out.data()));
  }
  int len = -2;
  EXPECT_EQ(0, ks::Base64Decode(in, -1, out.data(), &len));
  EXPECT_EQ(-1, len);
  EXPECT_EQ(-1, ciphers().AesDecrypt(in, -1, bytes_of("k"), out.data(), &len));
  EXPECT_EQ(-1, ciphers().AES256Decrypt(in, -1, bytes_of(kKey), bytes_of(kIv), out.data()));
  expect_untouched(out);
}

}  // namespace

namespace {

namespace ks = KorvelSecurity;
constexpr ks::StreamSegment k1M = ks::StreamSegment::k1MiB;
constexpr ks::StreamSegment k4K = ks::StreamSegment::k4KiB;

// The stream helpers, worked out by hand from the format: S - 56 bytes in the first segment,
// S - 16 in each later one, 16 bytes of tag each and the 40-byte header once.
static_assert(ks::StreamSegmentPlainBytes(k1M, 0) == 1048520, "constexpr");
static_assert(ks::StreamSegmentPlainBytes(k1M, 7) == 1048560, "constexpr");
static_assert(ks::StreamSegmentOffset(k4K, 0) == 40 && ks::StreamSegmentOffset(k4K, 3) == 12288,
              "constexpr");
static_assert(ks::StreamSealedSize(0, k4K) == 56, "an empty plaintext is one empty segment");
static_assert(ks::StreamSealedSize(4040, k4K) == 4096, "it fills the first segment");
static_assert(ks::StreamSealedSize(4041, k4K) == 4096 + 17, "one byte into the second");
static_assert(ks::StreamSegmentCount(4040 + 4080, k4K) == 2, "an exact fill adds no segment");
static_assert(ks::StreamRangeOf(4096 + 17, 4040, 1, k4K).first_segment == 1, "constexpr");

// At 2^32 segments the plaintext is 4040 + (2^32 - 1) * 4080 bytes at 4 KiB; one byte more is
// refused, and so is a stream one segment longer than the last that can exist.
TEST(StreamSizes, TheLimitIsTwoToTheThirtyTwoSegments) {
  const std::uint64_t most = 4040 + (ks::kStreamMaxSegments - 1) * 4080;
  EXPECT_EQ(ks::kStreamMaxSegments, ks::StreamSegmentCount(most, k4K));
  EXPECT_EQ(most + 40 + 16 * ks::kStreamMaxSegments, ks::StreamSealedSize(most, k4K));
  EXPECT_EQ(0u, ks::StreamSegmentCount(most + 1, k4K));
  EXPECT_EQ(0u, ks::StreamSealedSize(most + 1, k4K));
  const std::uint64_t longest = ks::StreamSealedSize(most, k4K);
  EXPECT_TRUE(ks::StreamRangeOf(longest, most - 1, 1, k4K).ends_stream);
  EXPECT_FALSE(ks::StreamRangeOf(longest + 16, 0, 1, k4K).valid);
  const std::uint64_t most_1m = 1048520 + (ks::kStreamMaxSegments - 1) * 1048560;
  EXPECT_EQ(ks::kStreamMaxSegments, ks::StreamSegmentCount(most_1m, k1M));
  EXPECT_EQ(0u, ks::StreamSegmentCount(most_1m + 1, k1M));
}

}  // namespace
