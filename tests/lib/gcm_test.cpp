// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM box: published vectors and Python's boxes open to their plaintext, boxes
// round-trip, and every changed box, key or associated data is refused with no plaintext
// left in pOut.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kKey = pattern(32, 7, 1);
const std::string kAad = "header: version 1";

// The box's plaintext, or "refused" after checking that pOut holds none of it.
struct Opened {
  int result;
  std::string plain;
};

Opened open_box(const std::string& box, const std::string& aad, const std::string& key) {
  const std::size_t room = ks::Aes256GcmOpenSize(length_of(box));
  Bytes out = sentinels(room + 16);  // a guard region after the room
  const int r = ciphers().Aes256GcmOpen(bytes_of(box), length_of(box), aad.empty() ? nullptr : bytes_of(aad),
                                  length_of(aad), bytes_of(key), out.data());
  expect_untouched(Bytes(out.begin() + static_cast<long>(room), out.end()));
  if (r < 0) {
    EXPECT_EQ(-1, r);
    expect_no_plaintext(out);
    return {r, ""};
  }
  EXPECT_EQ(room, static_cast<std::size_t>(r));
  return {r, string_of(out.data(), r)};
}

std::string seal_box(const std::string& plain, const std::string& aad, const std::string& key) {
  const std::size_t room = ks::Aes256GcmSealSize(length_of(plain));
  Bytes out = sentinels(room + 16);
  const int r = ciphers().Aes256GcmSeal(plain.empty() ? nullptr : bytes_of(plain), length_of(plain),
                                  aad.empty() ? nullptr : bytes_of(aad), length_of(aad),
                                  bytes_of(key), out.data());
  EXPECT_EQ(static_cast<int>(room), r);
  expect_untouched(Bytes(out.begin() + static_cast<long>(room), out.end()));
  return r < 0 ? "" : string_of(out.data(), r);
}

// Test cases 13 to 16 of the GCM submission: each as a box, nonce || ciphertext || tag,
// opens to its plaintext; the seal side is checked through the step that takes the nonce
// (gcm_vectors_test.cpp).
TEST(GcmVectors, PublishedBoxesOpen) {
  for (const Vector& v : read_vectors("aes256_gcm_nist.txt")) {
    SCOPED_TRACE(v.where);
    ASSERT_EQ(12u, v["iv"].size());
    const std::string box = v["iv"] + v["ciphertext"] + v["tag"];
    const Opened opened = open_box(box, v["aad"], v["key"]);
    ASSERT_EQ(length_of(v["plaintext"]), opened.result);
    EXPECT_EQ(to_hex(v["plaintext"]), to_hex(opened.plain));
  }
}

TEST(GcmVectors, PythonBoxesOpen) {
  for (const Vector& v : read_vectors("aes256_gcm_python.txt")) {
    SCOPED_TRACE(v.where);
    const Opened opened = open_box(v["box"], v["aad"], v["key"]);
    ASSERT_EQ(length_of(v["plaintext"]), opened.result);
    EXPECT_EQ(to_hex(v["plaintext"]), to_hex(opened.plain));
  }
}

// Lengths round the block and the library's int limit on the box; the ciphertext is as long
// as the plaintext and differs from it.
TEST(GcmBox, RoundTripsEveryLength) {
  for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 4096, 65537}) {
    for (const std::string& aad : {std::string(), kAad, pattern(1000, 3, 1)}) {
      SCOPED_TRACE(std::to_string(n) + " bytes, associated data of " + std::to_string(aad.size()));
      const std::string plain = pattern(static_cast<std::size_t>(n), 11, 5);
      const std::string box = seal_box(plain, aad, kKey);
      ASSERT_EQ(plain.size() + 28, box.size());
      if (n >= 16) {
        EXPECT_EQ(std::string::npos, box.find(plain.substr(0, 16)));
      }
      const Opened opened = open_box(box, aad, kKey);
      ASSERT_EQ(n, opened.result);
      EXPECT_EQ(plain, opened.plain);
    }
  }
}

// Each box draws its own nonce: two boxes of one plaintext share neither nonce nor bytes,
// across the refills of a session's nonces too (a page holds 341).
TEST(GcmBox, EveryBoxHasAFreshNonce) {
  std::set<std::string> nonces;
  for (int i = 0; i < 1000; ++i) {
    const std::string box = seal_box("same plaintext", kAad, kKey);
    ASSERT_EQ(42u, box.size());
    EXPECT_TRUE(nonces.insert(box.substr(0, 12)).second) << "nonce repeated";
  }
}

// Every byte of the box flipped (each bit in turn, across the bytes), every shorter box,
// longer boxes, other associated data and other keys: all refused, pOut clean.
TEST(GcmBox, RefusesEveryTamperedBox) {
  const std::string plain = "Plaintext that must not leak, 40 bytes!!";
  const std::string box = seal_box(plain, kAad, kKey);
  ASSERT_EQ(plain, open_box(box, kAad, kKey).plain);

  for (std::size_t i = 0; i < box.size(); ++i) {
    for (int bit : {0, 7, static_cast<int>(i % 8)}) {
      std::string changed = box;
      changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
      EXPECT_EQ(-1, open_box(changed, kAad, kKey).result) << "byte " << i << " bit " << bit;
    }
  }
  for (std::size_t n = 0; n < box.size(); ++n)
    EXPECT_EQ(-1, open_box(box.substr(0, n), kAad, kKey).result) << "cut to " << n;
  for (const std::string& extra : {std::string(1, '\0'), std::string("x"), pattern(16)})
    EXPECT_EQ(-1, open_box(box + extra, kAad, kKey).result) << "extended by " << extra.size();
  EXPECT_EQ(-1, open_box(box.substr(1) + box.substr(0, 1), kAad, kKey).result) << "rotated";

  std::string aad_changed = kAad;
  aad_changed.back() = static_cast<char>(aad_changed.back() ^ 1);
  for (const std::string& aad :
       {std::string(), aad_changed, kAad + '\0', kAad.substr(1), kAad.substr(0, kAad.size() - 1)})
    EXPECT_EQ(-1, open_box(box, aad, kKey).result) << "associated data '" << aad << "'";

  for (std::size_t i : {std::size_t{0}, std::size_t{13}, std::size_t{31}}) {
    std::string key = kKey;
    key[i] = static_cast<char>(key[i] ^ 0x80);
    EXPECT_EQ(-1, open_box(box, kAad, key).result) << "key byte " << i;
  }
}

// A box with no associated data is refused when some is given, and the other way round.
TEST(GcmBox, AssociatedDataIsPartOfTheTag) {
  const std::string without = seal_box("data", "", kKey);
  const std::string with = seal_box("data", kAad, kKey);
  EXPECT_EQ("data", open_box(without, "", kKey).plain);
  EXPECT_EQ(-1, open_box(without, kAad, kKey).result);
  EXPECT_EQ(-1, open_box(with, "", kKey).result);
}

TEST(GcmBox, BadArgumentsGiveTheFailureSignal) {
  const std::string box = seal_box("abc", kAad, kKey);
  const unsigned char* data = bytes_of(box);
  const unsigned char* key = bytes_of(kKey);
  const unsigned char* aad = bytes_of(kAad);
  const int aad_len = length_of(kAad);
  Bytes out = sentinels(100);
  unsigned char* o = out.data();

  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, -1, aad, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(nullptr, 3, aad, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, 3, nullptr, 1, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, 3, aad, -1, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, 3, aad, aad_len, nullptr, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, 3, aad, aad_len, key, nullptr));
  // Refused on the length alone: nothing of the (far shorter) input is read.
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, INT_MAX - 27, aad, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmSeal(data, INT_MAX, aad, aad_len, key, o));

  const int len = length_of(box);
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(data, -1, aad, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(nullptr, len, aad, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(data, len, nullptr, aad_len, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(data, len, aad, -1, key, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(data, len, aad, aad_len, nullptr, o));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(data, len, aad, aad_len, key, nullptr));
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(nullptr, 0, aad, aad_len, key, o));
  expect_untouched(out);

  // An empty plaintext needs no room: pOut may be null; one byte of plaintext needs a byte.
  const std::string empty = seal_box("", kAad, kKey);
  EXPECT_EQ(0, ciphers().Aes256GcmOpen(bytes_of(empty), length_of(empty), aad, aad_len, key, nullptr));
  const std::string one = seal_box("x", kAad, kKey);
  EXPECT_EQ(-1, ciphers().Aes256GcmOpen(bytes_of(one), length_of(one), aad, aad_len, key, nullptr));
}

// The nonce is the first thing a seal writes: a pOut over the plaintext or the associated
// data, in place or shifted by any amount, would seal other bytes than the caller's. Each is
// refused with nothing written; buffers that only touch are not an overlap.
TEST(GcmBox, RefusesAnOutputOverlappingAnInput) {
  const std::string plain = pattern(40, 3, 1), aad = pattern(20, 5, 2);
  const int n = length_of(plain), box = n + 28;
  // One buffer holds the output and the inputs at chosen offsets.
  struct Layout {
    const char* name;
    int out, data, aad;  // offsets in the buffer; aad -1: no associated data
    bool overlaps;
  };
  const Layout layouts[] = {
      {"in place", 0, 0, -1, true},
      {"plaintext after the nonce", 0, 12, -1, true},
      {"plaintext at the box's last byte", 0, box - 1, -1, true},
      {"output at the plaintext's last byte", n - 1, 0, -1, true},
      {"associated data in the box", 0, 200, 30, true},
      {"output over the associated data's end", 200, 400, 181, true},
      {"plaintext just past the box", 0, box, -1, false},
      {"output just past the plaintext", n, 0, -1, false},
      {"associated data just past the box", 0, 200, box, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Bytes buffer = sentinels(600);
    std::copy(plain.begin(), plain.end(), buffer.begin() + l.data);
    if (l.aad >= 0) std::copy(aad.begin(), aad.end(), buffer.begin() + l.aad);
    const Bytes before = buffer;
    const unsigned char* a = l.aad >= 0 ? buffer.data() + l.aad : nullptr;
    const int r = ciphers().Aes256GcmSeal(buffer.data() + l.data, n, a, l.aad >= 0 ? length_of(aad) : 0,
                                          bytes_of(kKey), buffer.data() + l.out);
    if (l.overlaps) {
      EXPECT_EQ(-1, r);
      EXPECT_TRUE(before == buffer) << "a refused seal wrote to its buffers";
      continue;
    }
    ASSERT_EQ(box, r);
    const Opened opened = open_box(string_of(buffer.data() + l.out, box),
                                   l.aad >= 0 ? aad : std::string(), kKey);
    EXPECT_EQ(plain, opened.plain);
  }
}

}  // namespace
