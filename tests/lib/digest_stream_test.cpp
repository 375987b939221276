// SPDX-License-Identifier: Apache-2.0
// DigestStream gives what the one-shot functions give for the same bytes, however the input
// is cut into updates, and starts again after each result.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

// One algorithm: how to make its stream, and its one-shot function as the oracle.
struct Algorithm : NamedRow {
  std::function<ks::DigestStream()> make;
  std::function<std::string(const std::string&)> one_shot;
};

const std::string kMacKey = pattern(100, 7, 3);  // longer than a block: hashed first

std::vector<Algorithm> algorithms() {
  return {
      {{"md5"},
       [] { return ks::DigestStream::Md5(); },
       [](const std::string& s) { return ks::Md5Digest(bytes_of(s), length_of(s)); }},
      {{"sha1"},
       [] { return ks::DigestStream::Sha1(); },
       [](const std::string& s) { return ks::Sha1Digest(bytes_of(s), length_of(s)); }},
      {{"sha256"},
       [] { return ks::DigestStream::Sha256(); },
       [](const std::string& s) { return ks::Sha256Encrypt(s); }},
      {{"hmac_short_key"},
       [] { return ks::DigestStream::HmacSHA256("Jefe"); },
       [](const std::string& s) { return ks::HmacSHA256Encrypt(s, "Jefe"); }},
      {{"hmac_empty_key"},
       [] { return ks::DigestStream::HmacSHA256(""); },
       [](const std::string& s) { return ks::HmacSHA256Encrypt(s, ""); }},
      {{"hmac_long_key"},
       [] { return ks::DigestStream::HmacSHA256(kMacKey); },
       [](const std::string& s) { return ks::HmacSHA256Encrypt(s, kMacKey); }},
  };
}

// Feeds bytes in random pieces, empty ones among them (a null pointer with them, as a
// caller at the end of its input may pass).
void feed_in_pieces(ks::DigestStream& stream, const std::string& bytes, std::mt19937& random) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t most = std::min<std::size_t>(bytes.size() - at, 200);
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, most)(random);
    stream.Update(n == 0 && random() % 2 ? nullptr : bytes.data() + at, n);
    at += n;
  }
  stream.Update(nullptr, 0);
}

class Streams : public ::testing::TestWithParam<Algorithm> {};

// Lengths round the block of 64 bytes, where the hash's buffering turns over, and one long
// input; each cut three ways.
TEST_P(Streams, EqualTheOneShotOverRandomSplits) {
  const Algorithm& a = GetParam();
  std::mt19937 random(20261226);
  for (std::size_t n : std::vector<std::size_t>{0, 1, 55, 56, 63, 64, 65, 119, 127, 128, 129,
                                               1000, 100000}) {
    const std::string bytes = pattern(n, 37, static_cast<unsigned>(n));
    const std::string expected = a.one_shot(bytes);
    ASSERT_FALSE(expected.empty());
    for (int cut = 0; cut < 3; ++cut) {
      ks::DigestStream stream = a.make();
      feed_in_pieces(stream, bytes, random);
      EXPECT_EQ(expected, stream.Final()) << n << " bytes, cut " << cut;
    }
    ks::DigestStream whole = a.make();
    whole.Update(bytes.data(), bytes.size());
    EXPECT_EQ(expected, whole.Final()) << n << " bytes in one update";
  }
}

// After Final the stream is at the start again, with its key: a second result over new input
// is that input's alone.
TEST_P(Streams, StartAgainAfterFinalAndVerify) {
  const Algorithm& a = GetParam();
  ks::DigestStream stream = a.make();
  stream.Update("abc", 3);
  EXPECT_EQ(a.one_shot("abc"), stream.Final());
  EXPECT_EQ(a.one_shot(""), stream.Final());
  stream.Update("first", 5);
  EXPECT_TRUE(stream.Verify(a.one_shot("first")));
  stream.Update("second", 6);
  EXPECT_EQ(a.one_shot("second"), stream.Final());
}

TEST_P(Streams, VerifyTakesEitherCaseAndRefusesAnyChange) {
  const Algorithm& a = GetParam();
  const std::string input = pattern(300);
  const std::string hex = a.one_shot(input);
  std::string lower = hex, upper = to_upper(hex);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
  std::vector<std::string> refused = {"", hex.substr(1), hex + "0", hex.substr(0, hex.size() / 2)};
  for (std::size_t i = 0; i < hex.size(); ++i) {
    std::string changed = hex;
    changed[i] = changed[i] == '0' ? '1' : '0';
    refused.push_back(changed);
  }
  std::string with_g = hex;
  with_g.back() = 'g';
  refused.push_back(with_g);

  ks::DigestStream stream = a.make();
  for (const std::string& text : {lower, upper}) {
    stream.Update(input.data(), input.size());
    EXPECT_TRUE(stream.Verify(text)) << text;
  }
  for (const std::string& text : refused) {
    stream.Update(input.data(), input.size());
    EXPECT_FALSE(stream.Verify(text)) << text;
  }
}

// A null pointer with bytes to read fails the result it belongs to, and only that one.
TEST_P(Streams, NullPointerWithBytesFailsThatResultOnly) {
  const Algorithm& a = GetParam();
  ks::DigestStream stream = a.make();
  stream.Update("abc", 3);
  stream.Update(nullptr, 1);
  stream.Update("def", 3);
  EXPECT_EQ("", stream.Final());
  stream.Update(nullptr, 2);
  EXPECT_FALSE(stream.Verify(a.one_shot("")));
  stream.Update("abc", 3);
  EXPECT_EQ(a.one_shot("abc"), stream.Final());
  // A failed result has no text, not the empty one: "" is no match for it.
  stream.Update(nullptr, 5);
  EXPECT_FALSE(stream.Verify(""));
  stream.Update("abc", 3);
  stream.Update(nullptr, 5);
  EXPECT_FALSE(stream.Verify(""));
  EXPECT_TRUE(stream.Verify(a.one_shot("")));
}

// Moving takes the input so far along; the moved-from stream is empty until assigned to.
TEST_P(Streams, MovesCarryTheInputAndLeaveAnEmptyStream) {
  const Algorithm& a = GetParam();
  ks::DigestStream first = a.make();
  first.Update("ab", 2);
  ks::DigestStream second(std::move(first));
  second.Update("c", 1);
  first.Update("xyz", 3);  // NOLINT(bugprone-use-after-move): the contract covers it
  EXPECT_EQ("", first.Final());
  EXPECT_FALSE(first.Verify(a.one_shot("")));
  EXPECT_FALSE(first.Verify(""));
  EXPECT_EQ(a.one_shot("abc"), second.Final());

  first = a.make();
  first.Update("abc", 3);
  second.Update("other", 5);
  second = std::move(first);
  EXPECT_EQ(a.one_shot("abc"), second.Final());
  EXPECT_EQ("", first.Final());
  ks::DigestStream& self = second;
  second = std::move(self);
  EXPECT_EQ(a.one_shot(""), second.Final());
}

INSTANTIATE_TEST_SUITE_P(Algorithms, Streams, ::testing::ValuesIn(algorithms()), RowName());

// The published vectors through streams fed a byte at a time: the known answers, not only
// agreement with the one-shot code, which shares the hash functions.
TEST(StreamVectors, ByteByByte) {
  struct File {
    const char* name;
    std::function<ks::DigestStream()> make;
    bool upper;
  };
  const File files[] = {
      {"md5_rfc1321.txt", [] { return ks::DigestStream::Md5(); }, true},
      {"sha1_fips180.txt", [] { return ks::DigestStream::Sha1(); }, true},
      {"sha256_fips180.txt", [] { return ks::DigestStream::Sha256(); }, false},
  };
  for (const File& file : files) {
    for (const Vector& v : read_vectors(file.name)) {
      SCOPED_TRACE(v.where);
      ks::DigestStream stream = file.make();
      for (char c : v["message"]) stream.Update(&c, 1);
      const std::string expected = to_hex(v["digest"]);
      EXPECT_EQ(file.upper ? to_upper(expected) : expected, stream.Final());
    }
  }
  // Python's rows hold keys of 63, 64 and 65 bytes: only the last is hashed first.
  for (const char* file : {"hmac_sha256_rfc4231.txt", "hmac_sha256_python.txt"}) {
    for (const Vector& v : read_vectors(file)) {
      SCOPED_TRACE(v.where);
      ks::DigestStream stream = ks::DigestStream::HmacSHA256(v["key"]);
      for (char c : v["message"]) stream.Update(&c, 1);
      const std::string expected = to_hex(v["mac"]);
      EXPECT_EQ(expected, stream.Final().substr(0, expected.size()));
    }
  }
}

// HMAC hashes a key only when it is longer than the 64-byte block: keys round that length,
// the message in one piece and in two, against the one-shot MAC.
TEST(StreamMacKeys, RoundTheBlockEqualTheOneShot) {
  const std::string message = pattern(150, 19, 4);
  for (std::size_t n : std::vector<std::size_t>{0, 1, 32, 63, 64, 65, 127, 128, 129}) {
    SCOPED_TRACE(std::to_string(n) + "-byte key");
    const std::string key = pattern(n, 41, static_cast<unsigned>(n));
    const std::string expected = ks::HmacSHA256Encrypt(message, key);
    ks::DigestStream stream = ks::DigestStream::HmacSHA256(key);
    stream.Update(message.data(), message.size());
    EXPECT_EQ(expected, stream.Final());
    stream.Update(message.data(), 64);
    stream.Update(message.data() + 64, message.size() - 64);
    EXPECT_TRUE(stream.Verify(expected));
  }
}

}  // namespace
