// SPDX-License-Identifier: Apache-2.0
// The pieces a command settles its inputs with, where the end-to-end tests see only their
// messages: which names stand for standard input, hex keys read in one pass, and the limits
// derived from the header's sizes, and the names and lines of digest --check.
#include <KorvelSecurity.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "checksum_line.h"
#include "failure.h"
#include "hex_text.h"
#include "input_name.h"
#include "shell_quote.h"
#include "sizes.h"

namespace korvelsec {
namespace {

// Standard input, for the test's scope, is a file of the test's own.
class StandardInputFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(::mkstemp(name_), 0);
    ASSERT_GE(::mkstemp(other_), 0);
    saved_ = ::dup(STDIN_FILENO);
    const int fd = ::open(name_, O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
    ::close(fd);
  }
  void TearDown() override {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
    ::unlink(name_);
    ::unlink(other_);
  }
  char name_[32] = "/tmp/korvelsec-stdin-XXXXXX";
  char other_[32] = "/tmp/korvelsec-other-XXXXXX";
  int saved_ = -1;
};

TEST_F(StandardInputFile, EveryNameOfItIsStandardInputAndNoOtherFileIs) {
  for (const std::string name : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    const InputName input(name);
    EXPECT_TRUE(input.standard) << name;
    EXPECT_TRUE(input.found) << name;
  }
  // The file's own name, and another spelling of it, found by what it is, not how it reads.
  EXPECT_TRUE(InputName(name_).standard);
  EXPECT_TRUE(InputName(std::string("/tmp/./") + (name_ + 5)).standard);
  const InputName other(other_);
  EXPECT_FALSE(other.standard);
  EXPECT_TRUE(other.found);
  const InputName missing("/nonexistent/korvelsec-input");
  EXPECT_FALSE(missing.standard);
  EXPECT_FALSE(missing.found);
}

// An empty name is no name of standard input, nor of any file: the command fails on it.
TEST_F(StandardInputFile, AnEmptyNameIsNoFile) {
  try {
    const InputName empty("");
    ADD_FAILURE() << "an empty name was taken, standard: " << empty.standard;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status(), kOperationFailed);
    EXPECT_STREQ(failure.what(), "cannot read '': No such file or directory");
  }
}

std::string hex_failure(const std::string& text, std::size_t bytes) {
  try {
    hex_value(text, bytes, "--key-hex", "; HINT");
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status(), kUsageError) << text;
    return failure.what();
  }
  return "";
}

TEST(HexValue, DigitsPairAcrossBlanksAndLineBreaksInEitherCase) {
  EXPECT_EQ(hex_value("00ff7A", 3, "--key-hex").view(), std::string_view("\x00\xff\x7a", 3));
  EXPECT_EQ(hex_value(" 0\t0 f\nF\r\n7a\n", 3, "--key-hex").view(),
            std::string_view("\x00\xff\x7a", 3));
}

TEST(HexValue, RefusalsCountTheDigitsAndHintOnlyAtTextThatIsNotHex) {
  struct Case {
    const char* text;
    std::size_t bytes;
    const char* message;
  };
  const Case cases[] = {
      {"00ff7", 3, "--key-hex: expected 6 hex digits (3 bytes), got 5"},
      {"00 ff 7a 00", 3, "--key-hex: expected 6 hex digits (3 bytes), got 8"},
      {"", 1, "--key-hex: expected 2 hex digits (1 bytes), got 0"},
      // 'g' is never a digit, whatever the count; the hint follows that message alone.
      {"00ff7g", 3, "--key-hex: not hex text, expected 6 hex digits (3 bytes); HINT"},
      {"0g", 3, "--key-hex: not hex text, expected 6 hex digits (3 bytes); HINT"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_failure(c.text, c.bytes), c.message) << c.text;
}

// AesEncrypt's Base64 text of n bytes, 4 * ceil(16 * (n / 16 + 1) / 3) characters, must fit
// an int: the tool's limit is the largest n for which it does.
TEST(Sizes, TextCipherLimitIsTheLongestPlaintextWhoseTextFitsAnInt) {
  const auto text_chars = [](unsigned long long n) { return 4 * ((16 * (n / 16 + 1) + 2) / 3); };
  EXPECT_LE(text_chars(kAes128MaxPlaintextBytes), static_cast<unsigned long long>(INT_MAX));
  EXPECT_GT(text_chars(kAes128MaxPlaintextBytes + 1), static_cast<unsigned long long>(INT_MAX));
  EXPECT_EQ(kAes256MaxPlaintextBytes + KorvelSecurity::kAesBlockBytes,
            static_cast<std::size_t>(INT_MAX));
}

TEST(Sizes, SizesJustUnderTheIntLimitAreSaidAsTheirDistanceFromIt) {
  EXPECT_EQ(size_text(KorvelSecurity::kMaxInputBytes), "2 GiB - 1");
  EXPECT_EQ(size_text(KorvelSecurity::kGcmMaxPlaintextBytes), "2 GiB - 29");
  EXPECT_EQ(size_text(kAes256MaxPlaintextBytes), "2 GiB - 17");
  EXPECT_EQ(size_text(kAes128MaxPlaintextBytes), "1610612719");
  EXPECT_EQ(size_text(4096), "4096");
  EXPECT_EQ(input_limit_text(), "one input holds at most 2 GiB - 1 bytes");
}

// What GNU coreutils 9.1's sha256sum printed for these names, missing, in the C locale.
TEST(ShellQuoted, NamesAsCoreutilsQuotesThem) {
  const struct {
    const char* name;
    const char* quoted;
  } rows[] = {
      {"plain-name_1.txt", "plain-name_1.txt"},
      {"a,b", "a,b"},
      {"a{b}", "a{b}"},
      {"a@b", "a@b"},
      {"a%b", "a%b"},
      {"-a", "-a"},
      {"a#", "a#"},
      {"#a", "'#a'"},
      {"~a", "'~a'"},
      {"a b", "'a b'"},
      {"a:b", "'a:b'"},
      {"a?b", "'a?b'"},
      {"a=b", "'a=b'"},
      {"a!b", "'a!b'"},
      {"a\\b", "'a\\b'"},
      {"a\"b", "'a\"b'"},
      {"a'b", "\"a'b\""},
      {"a'b c", "\"a'b c\""},
      {"a'$b", "'a'\\''$b'"},
      {"a\tb", "'a'$'\\t''b'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"c\rr", "'c'$'\\r''r'"},
      {"b\\o\nth", "'b\\o'$'\\n''th'"},
      {"\xc3\xa9", "''$'\\303\\251'"},
      {"standard input", "'standard input'"},
  };
  for (const auto& row : rows) EXPECT_EQ(shell_quoted(row.name), row.quoted) << row.name;
}

TEST(ChecksumReader, StandardAndReversedFormsDoNotMix) {
  const std::string digits(64, 'a');
  ChecksumReader standard("SHA256", 64);
  ASSERT_TRUE(standard.parse(digits + "  one"));
  EXPECT_FALSE(standard.parse(digits + " two"));
  const auto star = standard.parse(digits + " *bin");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->name, "bin");
  ChecksumReader reversed("SHA256", 64);
  ASSERT_TRUE(reversed.parse(digits + " one"));
  const auto spaced = reversed.parse(digits + "  two");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->name, " two") << "a leading blank is the name's own";
}

TEST(ChecksumReader, EscapedAndTaggedNames) {
  const std::string digits(40, 'F');
  ChecksumReader reader("SHA1", 40);
  const auto escaped = reader.parse("\\" + digits + "  a\\\\b\\nc\\rd");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->name, "a\\b\nc\rd");
  EXPECT_FALSE(reader.parse("\\" + digits + "  a\\tb")) << "no other escape";
  const auto tagged = reader.parse("SHA1 (x (1)) = " + digits);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->name, "x (1)");
  EXPECT_EQ(tagged->digits, digits);
  EXPECT_FALSE(reader.parse("SHA256 (x) = " + digits));
  EXPECT_FALSE(reader.parse("SHA1 (x) = " + digits + "0"));
  EXPECT_FALSE(reader.parse("SHA1 (x) - " + digits));
}

TEST(ResultName, OnlyALineBreakEscapesTheName) {
  EXPECT_EQ(result_name("a\\b\rc"), "a\\b\rc");
  EXPECT_EQ(result_name("a\\b\nc\r"), "\\a\\\\b\\nc\\r");
}

}  // namespace
}  // namespace korvelsec
