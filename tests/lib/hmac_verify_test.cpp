// SPDX-License-Identifier: Apache-2.0
// HmacSHA256Verify accepts exactly the MAC's 64 digits, in either case, and nothing else.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

TEST(HmacVerify, AcceptsTheRfcMacsInEitherCase) {
  for (const Vector& v : read_vectors("hmac_sha256_rfc4231.txt")) {
    SCOPED_TRACE(v.where);
    const std::string mac = to_hex(v["mac"]);
    if (mac.size() != 64) continue;  // the truncated case: a prefix is no MAC to verify
    EXPECT_TRUE(ks::HmacSHA256Verify(v["message"], v["key"], mac));
    EXPECT_TRUE(ks::HmacSHA256Verify(v["message"], v["key"], to_upper(mac)));
    // Mixed case: one digit of each pair in upper case.
    std::string mixed = mac;
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = to_upper(mixed.substr(i, 1))[0];
    EXPECT_TRUE(ks::HmacSHA256Verify(v["message"], v["key"], mixed));
  }
}

// Every digit changed, at every position, to every other hex digit of both cases: a check
// that stopped early, or read fewer digits, would accept some of them.
TEST(HmacVerify, RefusesAMacChangedAtAnyDigit) {
  const std::string data = "message", key = "key";
  const std::string mac = ks::HmacSHA256Encrypt(data, key);
  ASSERT_EQ(64u, mac.size());
  for (std::size_t i = 0; i < mac.size(); ++i) {
    for (char c : std::string("0123456789abcdefABCDEF")) {
      if ((c | 0x20) == mac[i]) continue;
      std::string changed = mac;
      changed[i] = c;
      EXPECT_FALSE(ks::HmacSHA256Verify(data, key, changed)) << changed;
    }
  }
}

struct Refusal : NamedRow {
  std::string data, key, mac_text;
};

std::vector<Refusal> refusals() {
  const std::string data = "message", key = "key";
  const std::string mac = ks::HmacSHA256Encrypt(data, key);
  std::string with_g = mac, with_space = mac, with_zero = mac;
  with_g[10] = 'g';
  with_space[63] = ' ';
  with_zero[0] = '\0';
  return {
      {{"empty"}, data, key, ""},
      {{"one_digit_short"}, data, key, mac.substr(0, 63)},
      {{"half"}, data, key, mac.substr(0, 32)},
      {{"one_digit_more"}, data, key, mac + "0"},
      {{"trailing_newline"}, data, key, mac + "\n"},
      {{"leading_space"}, data, key, " " + mac.substr(1)},
      {{"letter_g"}, data, key, with_g},
      {{"space_inside"}, data, key, with_space},
      {{"zero_byte"}, data, key, with_zero},
      {{"raw_mac_bytes"}, data, key, from_hex(mac)},
      {{"wrong_key"}, data, "kez", mac},
      {{"wrong_message"}, "messagf", key, mac},
      {{"arguments_swapped"}, key, data, mac},
  };
}

class HmacVerifyRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(HmacVerifyRefuses, AnyOtherText) {
  const Refusal& r = GetParam();
  EXPECT_FALSE(ks::HmacSHA256Verify(r.data, r.key, r.mac_text));
}

INSTANTIATE_TEST_SUITE_P(Cases, HmacVerifyRefuses, ::testing::ValuesIn(refusals()), RowName());

// Zero bytes in the message and key are data, and a key longer than the block is hashed,
// exactly as HmacSHA256Encrypt does.
TEST(HmacVerify, AgreesWithTheMacOnBinaryInputs) {
  for (const Vector& v : read_vectors("hmac_sha256_python.txt")) {
    SCOPED_TRACE(v.where);
    EXPECT_TRUE(ks::HmacSHA256Verify(v["message"], v["key"], to_hex(v["mac"])));
  }
}

}  // namespace
