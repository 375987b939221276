// SPDX-License-Identifier: Apache-2.0
// The seal side of the GCM vectors, through the step that takes the nonce its caller drew into
// the box (cipher/gcm.h):
// the published cases and Python's boxes are sealed byte for byte, tag included.
#include <gtest/gtest.h>

#include <algorithm>

#include "cipher/gcm.h"
#include "support.h"

namespace {

using namespace korvel_test;

std::string seal_with(const std::string& nonce, const std::string& plain, const std::string& aad,
                      const std::string& key) {
  Bytes out = sentinels(plain.size() + 28 + 16);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  korvel::CipherSlot slot;
  const int r = korvel::gcm_seal(slot, true, bytes_of(plain), length_of(plain), bytes_of(aad),
                                 length_of(aad), bytes_of(key), out.data());
  EXPECT_EQ(length_of(plain) + 28, r);
  expect_untouched(Bytes(out.end() - 16, out.end()));
  return r < 0 ? "" : string_of(out.data(), r);
}

TEST(GcmVectors, PublishedCasesSeal) {
  for (const Vector& v : read_vectors("aes256_gcm_nist.txt")) {
    SCOPED_TRACE(v.where);
    EXPECT_EQ(to_hex(v["iv"] + v["ciphertext"] + v["tag"]),
              to_hex(seal_with(v["iv"], v["plaintext"], v["aad"], v["key"])));
  }
}

TEST(GcmVectors, PythonBoxesSeal) {
  for (const Vector& v : read_vectors("aes256_gcm_python.txt")) {
    SCOPED_TRACE(v.where);
    const std::string& box = v["box"];
    EXPECT_EQ(to_hex(box),
              to_hex(seal_with(box.substr(0, 12), v["plaintext"], v["aad"], v["key"])));
  }
}

// A slot that keeps its key (a session's) seals the same boxes when the key repeats, and
// when it changes between boxes.
TEST(GcmVectors, KeptKeySealsTheSameBoxes) {
  korvel::CipherSlot slot(true);
  for (int round = 0; round < 2; ++round) {
    for (const Vector& v : read_vectors("aes256_gcm_python.txt")) {
      SCOPED_TRACE(v.where);
      const std::string& box = v["box"];
      const std::string& plain = v["plaintext"];
      const std::string& aad = v["aad"];
      for (int again = 0; again < 2; ++again) {
        Bytes out(box.begin(), box.begin() + 12);
        out.resize(box.size());
        ASSERT_EQ(length_of(box),
                  korvel::gcm_seal(slot, true, bytes_of(plain), length_of(plain), bytes_of(aad),
                                   length_of(aad), bytes_of(v["key"]), out.data()));
        EXPECT_EQ(to_hex(box), to_hex(string_of(out.data(), length_of(box))));
        Bytes back(plain.size() + 1);
        ASSERT_EQ(length_of(plain),
                  korvel::gcm_open(slot, bytes_of(box), length_of(box), bytes_of(aad),
                                   length_of(aad), bytes_of(v["key"]), back.data()));
        EXPECT_EQ(plain, string_of(back.data(), length_of(plain)));
      }
    }
  }
}

}  // namespace
