// SPDX-License-Identifier: Apache-2.0
// The random codes when the generator's bytes are mostly rejected (248 and above), so that
// every draw falls short and the redraw path runs again and again: the codes keep their exact
// length and alphabet, and are the accepted bytes' characters in order, whatever the rejected
// bytes were.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <cerrno>
#include <string>

#include "codes/rand_code.h"
#include "injection.h"
#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The j-th accepted byte, below 248.
unsigned char accepted(std::size_t j) { return static_cast<unsigned char>((j * 37 + 11) % 248); }

// A byte stream over all the draws of a call: the first `leading_rejects` bytes are rejected,
// then fifteen bytes in sixteen; `rejected` picks the value (248-255) of each rejected byte.
class Stream {
 public:
  Stream(std::size_t leading_rejects, unsigned char (*rejected)(std::size_t))
      : leading_(leading_rejects), rejected_(rejected) {}

  void fill(unsigned char* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++i_) {
      const bool accept = i_ >= leading_ && (i_ - leading_) % 16 == 15;
      out[k] = accept ? accepted(j_++) : rejected_(i_);
    }
  }

 private:
  std::size_t leading_;
  unsigned char (*rejected_)(std::size_t);
  std::size_t i_ = 0, j_ = 0;
};

unsigned char rising_rejects(std::size_t i) { return static_cast<unsigned char>(248 + i % 8); }
unsigned char falling_rejects(std::size_t i) { return static_cast<unsigned char>(255 - i % 8); }

std::string expected_code(std::size_t n) {
  std::string code;
  for (std::size_t j = 0; j < n; ++j) code += kAlphabet[accepted(j) % 62];
  return code;
}

struct Drawn {
  std::string code;
  long draws;
};

template <typename F>
Drawn draw_with(Stream stream, F&& f) {
  const korvel_inject::Generator generator(
      [&stream](unsigned char* out, std::size_t n) { stream.fill(out, n); });
  std::string code = f();
  return {code, generator.draws()};
}

// Short codes are drawn on the stack, long ones into the result (a draw of up to 256 bytes, so
// codes up to 233 characters).
TEST(RandCodeRedraw, CodesAreTheAcceptedBytesWhateverTheRejectedOnes) {
  for (int n : {1, 8, 16, 100, 233, 234, 1000}) {
    SCOPED_TRACE(n);
    const std::string expected = expected_code(static_cast<std::size_t>(n));
    for (std::size_t leading : {std::size_t{0}, std::size_t{2000}}) {
      for (auto rejected : {rising_rejects, falling_rejects}) {
        const Drawn d = draw_with(Stream(leading, rejected), [n] { return ks::RandCode(n); });
        ASSERT_EQ(static_cast<std::size_t>(n), d.code.size());
        EXPECT_TRUE(is_alphanumeric(d.code));
        EXPECT_EQ(expected, d.code);
        EXPECT_GT(d.draws, 1) << "the redraw path was not taken";
      }
    }
  }
}

// The kernel's generator may return fewer bytes than asked, or be interrupted by a signal
// before any, by getrandom and by a read of /dev/urandom (where getrandom is forbidden): the
// draws go on until the code is whole, with the same characters. A short answer taken for the
// whole draw would leave the buffer's old bytes in the code, still of the alphabet.
TEST(RandCodeRedraw, ShortAndInterruptedReadsGiveTheSameCodes) {
  for (int refuse : {0, EPERM}) {
    SCOPED_TRACE(refuse == 0 ? "getrandom" : "/dev/urandom");
    const korvel_inject::KernelScope kernel({refuse, 5, true, nullptr});
    for (int n : {8, 100, 1000, 5000}) {
      SCOPED_TRACE(n);
      const Drawn d = draw_with(Stream(0, rising_rejects), [n] { return ks::RandCode(n); });
      EXPECT_EQ(expected_code(static_cast<std::size_t>(n)), d.code);
      EXPECT_GT(d.draws, 1);
    }
  }
}

// Which character a byte gives is part of the format (a code is the same for the same
// generator bytes, release after release): byte b below 248 gives the alphabet's character
// b mod 62, in the order 0-9, A-Z, a-z; bytes 248-255 give none.
TEST(RandCodeRedraw, EachByteGivesTheCharacterOfItsValueModulo62) {
  // Every byte value in turn, 0 to 255 and round again.
  std::string expected;
  for (std::size_t i = 0; expected.size() < 600; ++i)
    if (i % 256 < 248) expected += kAlphabet[i % 256 % 62];
  for (int n : {200, 248, 600}) {  // drawn on the stack, then into the result
    SCOPED_TRACE(n);
    std::size_t at = 0;
    const korvel_inject::Generator generator([&at](unsigned char* out, std::size_t m) {
      for (std::size_t k = 0; k < m; ++k, ++at) out[k] = static_cast<unsigned char>(at % 256);
    });
    EXPECT_EQ(expected.substr(0, static_cast<std::size_t>(n)), ks::RandCode(n));
  }
}

// The token's salt and filler come from one such draw: the salt is its first 8 characters and
// the block, opened, holds the code and the next 8.
TEST(RandCodeRedraw, TokenTakesSaltAndFillerFromTheAcceptedBytes) {
  std::string salt;
  const Drawn d = draw_with(Stream(0, rising_rejects), [&salt] {
    return ciphers().QRCodeEncrypt("key text", "CODE1234", salt);
  });
  ASSERT_EQ(64u, d.code.size());
  EXPECT_GT(d.draws, 1);
  const std::string expected = expected_code(16);
  EXPECT_EQ(expected.substr(0, 8), salt);

  const std::string cipher = from_hex(d.code);
  const std::string key = ks::HmacSHA256Encrypt("key text", salt).substr(0, 32);
  unsigned char block[48];
  ASSERT_EQ(16, ciphers().AES256Decrypt(bytes_of(cipher), 32, bytes_of(key), kFixedIv, block));
  EXPECT_EQ("CODE1234" + expected.substr(8, 8), string_of(block, 16));
}

// A generator that fails after a draw that fell short leaves part of a code in the buffer
// (characters, and in a long code the raw bytes drawn in place): rand_code wipes all of it.
TEST(RandCodeRedraw, FailureAfterAShortDrawWipesTheBuffer) {
  for (std::size_t n : {std::size_t{100}, std::size_t{5000}}) {
    SCOPED_TRACE(n);
    Stream stream(0, rising_rejects);
    const korvel_inject::Generator generator(
        [&stream](unsigned char* out, std::size_t m) { stream.fill(out, m); });
    std::string out(n, static_cast<char>(kSentinel));
    const korvel_inject::Counting counting(2);  // the first draw succeeds, the second fails
    EXPECT_FALSE(korvel::rand_code(&out[0], n));
    EXPECT_EQ("getrandom", counting.failed());
    EXPECT_EQ(1, generator.draws());
    EXPECT_EQ(std::string(n, '\0'), out);
  }
}

}  // namespace
