// SPDX-License-Identifier: Apache-2.0
// The Base64 codec beyond the published vectors: the decoder's handling of blanks and line
// ends at the edges, its rejection of malformed text, and encoded sizes.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <algorithm>
#include <memory>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

struct DecodeCase : NamedRow {
  std::string text;
  int length;         // expected *pOutLen: the byte count, or -1 for malformed text
  std::string bytes;  // expected bytes when length >= 0
};

// Blanks, CR, LF and '-' at the end are dropped before the '=' padding is counted, so a
// padded text with a line break decodes to the same bytes as without it. Malformed text
// reports exactly -1.
const DecodeCase kDecodeCases[] = {
    {"Empty", "", 0, ""},
    {"TrailingLf", "Zm9vYmFy\n", 6, "foobar"},
    {"TrailingCrLf", "Zm9vYmFy\r\n", 6, "foobar"},
    {"TrailingSpacesAndTabs", "Zm9vYmFy \t ", 6, "foobar"},
    {"TrailingDash", "Zm9vYmFy-", 6, "foobar"},
    {"LeadingSpacesAndTabs", " \t Zm9vYmFy", 6, "foobar"},
    {"BlanksAtBothEnds", "  Zm9v  \r\n", 3, "foo"},
    {"DoublePaddingThenLf", "QQ==\n", 1, "A"},
    {"DoublePaddingThenCrLf", "QQ==\r\n", 1, "A"},
    {"SinglePaddingThenBlanks", "Zm8= \t\n", 2, "fo"},
    {"PaddingThenDash", "Zm9vYmE=-", 5, "fooba"},
    {"NonCanonicalLastBitsAccepted", "QR==", 1, "A"},
    {"ZeroBytes", "AAAA", 3, std::string(3, '\0')},
    {"ThreePaddingChars", "A===", -1, ""},
    {"PaddingInTheMiddle", "QQ==QQ==", -1, ""},
    {"PaddingInsideAGroup", "Zm=v", -1, ""},
    {"OnlyPaddingFour", "====", -1, ""},
    {"OnlyPaddingTwo", "==", -1, ""},
    {"ThreeCharsWithPadding", "QQ=", -1, ""},
    {"LengthNotMultipleOfFour", "Zm9vY", -1, ""},
    {"CharOutsideAlphabet", "Zm9*", -1, ""},
    {"UrlSafeAlphabetRejected", "-_8=", -1, ""},
    {"BlankInside", "Zm9v YmFy", -1, ""},
    {"LineBreakInside", "Zm9v\nYmFy", -1, ""},
    {"LoneLf", "\n", -1, ""},
    {"ZeroByteInside", std::string("Zm9v\0mFy", 8), -1, ""},
};

class Base64DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTable, ReportsLengthAndBytes) {
  const DecodeCase& c = GetParam();
  // Exactly the room the contract asks for.
  auto out = heap_bytes(ks::Base64DecodeSize(length_of(c.text)));
  int n = -7;
  EXPECT_EQ(0, ks::Base64Decode(bytes_of(c.text), length_of(c.text), out.get(), &n));
  ASSERT_EQ(c.length, n);
  if (n >= 0) {
    EXPECT_EQ(to_hex(c.bytes), to_hex(string_of(out.get(), n)));
  }
}

// pOut may be pData: decoding in place gives the same result, blanks before the text
// included (the decoder writes behind where it reads).
TEST_P(Base64DecodeTable, DecodesInPlace) {
  const DecodeCase& c = GetParam();
  auto buffer = heap_bytes(c.text.size() + 1);
  std::copy(c.text.begin(), c.text.end(), buffer.get());
  int n = -7;
  EXPECT_EQ(0, ks::Base64Decode(buffer.get(), length_of(c.text), buffer.get(), &n));
  ASSERT_EQ(c.length, n);
  if (n >= 0) {
    EXPECT_EQ(to_hex(c.bytes), to_hex(string_of(buffer.get(), n)));
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Base64DecodeTable, testing::ValuesIn(kDecodeCases), RowName());

// 4 * ceil(n / 3) characters of the alphabet on one line, '=' only as the last one or two,
// and the text decodes back to the same bytes, zeros included.
TEST(Base64, EncodedSizeAndRoundTripForLengths0To70) {
  for (int n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    const std::string bytes = pattern(static_cast<std::size_t>(n));
    const std::string text = ks::Base64Encode(bytes_of(bytes), n);
    ASSERT_EQ(static_cast<std::size_t>(4 * ((n + 2) / 3)), text.size());
    const std::size_t padding = static_cast<std::size_t>((3 - n % 3) % 3);
    EXPECT_EQ(std::string(padding, '='), text.substr(text.size() - padding));
    EXPECT_EQ(std::string::npos, text.substr(0, text.size() - padding)
                                     .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                        "abcdefghijklmnopqrstuvwxyz0123456789+/"));
    EXPECT_EQ(to_hex(bytes), to_hex(decode_base64(text)));
  }
}

}  // namespace
