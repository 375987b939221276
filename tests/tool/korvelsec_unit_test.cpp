// SPDX-License-Identifier: Apache-2.0
// The tool's pieces that the end-to-end tests cannot reach exactly: Base64 a piece at a time
// against the library's one-shot functions, and an input changed once read.
#include <KorvelSecurity.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base64_stream.h"
#include "input.h"
#include "test_support.h"

namespace korvelsec {
namespace {

// The test's own bytes_of, not the tool's, so the inputs do not go through the code under test.
using korvel_test::bytes_of;

// What one Base64Decode of the whole text with its line breaks removed gives.
std::optional<std::string> decoded_whole(const std::string& text) {
  std::string joined;
  for (char c : text)
    if (c != '\n' && c != '\r') joined += c;
  std::string bytes(KorvelSecurity::Base64DecodeSize(static_cast<int>(joined.size())), '\0');
  int length = -1;
  KorvelSecurity::Base64Decode(bytes_of(joined), static_cast<int>(joined.size()),
                               reinterpret_cast<unsigned char*>(bytes.data()), &length);
  if (length < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

// The text fed to a Base64Decoder in pieces of the given sizes (cycled).
std::optional<std::string> decoded_in_pieces(const std::string& text,
                                             const std::vector<std::size_t>& sizes) {
  std::string bytes;
  Base64Decoder decoder([&bytes](std::string_view piece) { bytes.append(piece); });
  try {
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
      const std::size_t take = std::min(sizes[i % sizes.size()], text.size() - at);
      decoder.feed(std::string_view(text).substr(at, take));
      at += take;
    }
    decoder.finish();
  } catch (const Base64Error&) {
    return std::nullopt;
  }
  return bytes;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
  return bytes;
}

// Mostly Base64 text, as encoders write it and as it gets damaged: wrapped, padded, with
// blanks, dashes and stray bytes at the ends and inside, '=' anywhere.
std::string random_text(std::mt19937& rng) {
  static const std::string kOdd = std::string("=\n\r \t-\f\v!.*", 12) + std::string(1, '\0') +
                                  "\x80\xff"
                                  "AQ/+";
  std::string text =
      KorvelSecurity::Base64Encode(bytes_of(random_bytes(rng, 40)), static_cast<int>(rng() % 40));
  const std::size_t edits = rng() % 4 == 0 ? 0 : rng() % 5;
  for (std::size_t i = 0; i < edits; ++i) {
    const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    const char c = kOdd[rng() % kOdd.size()];
    switch (rng() % 4) {
      case 0:
        text.insert(at, 1, c);
        break;  // anywhere
      case 1:
        text.insert(0, 1, c);
        break;  // in front
      case 2:
        text += c;
        break;  // behind
      default:
        if (!text.empty()) text.erase(at == text.size() ? at - 1 : at, 1);  // lost
    }
  }
  // Wrapped like coreutils (76) and openssl (64), or at random.
  if (rng() % 3 == 0) {
    const std::size_t cols = (rng() % 3 == 0) ? 76 : 1 + rng() % 70;
    std::string wrapped;
    for (std::size_t i = 0; i < text.size(); i += cols)
      wrapped += text.substr(i, cols) + (rng() % 8 == 0 ? "\r\n" : "\n");
    text = wrapped;
  }
  return text;
}

TEST(Base64Decoder, InPiecesEqualsOneCallOnTheWholeText) {
  std::mt19937 rng(20261223);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(rng);
    std::vector<std::size_t> sizes(1 + rng() % 4);
    for (std::size_t& size : sizes) size = 1 + rng() % 9;
    const auto expected = decoded_whole(text);
    ASSERT_EQ(decoded_in_pieces(text, sizes), expected)
        << "text: \"" << text << "\" pieces of " << sizes[0] << ", ...";
    ASSERT_EQ(decoded_in_pieces(text, {text.size() + 1}), expected) << "text: \"" << text << "\"";
    accepted += expected.has_value() ? 1 : 0;
  }
  // Both outcomes must be common, or the comparison proves little.
  EXPECT_GT(accepted, 2000);
  EXPECT_LT(accepted, 18000);
}

// Texts longer than one library call, so the decoder hands over groups before the end.
TEST(Base64Decoder, LongTextsInPiecesEqualOneCall) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::string text = KorvelSecurity::Base64Encode(bytes_of(random_bytes(rng, 300000)),
                                                    static_cast<int>(200000 + rng() % 100000));
    std::string wrapped;
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\n";
    static const char kDamage[] = {' ', '-', '=', '!', '\0', '\r', '\t'};
    if (round % 2 == 1) wrapped[rng() % wrapped.size()] = kDamage[rng() % sizeof kDamage];
    const std::vector<std::size_t> sizes{1 + rng() % 70000, 1 + rng() % 5};
    ASSERT_EQ(decoded_in_pieces(wrapped, sizes), decoded_whole(wrapped)) << "round " << round;
  }
}

TEST(Base64Decoder, ErrorFarIntoALongTextNamesItsLine) {
  const std::string line(76, 'A');
  std::string text;
  for (int i = 1; i <= 5000; ++i)
    text += (i == 4321 ? line.substr(0, 40) + "!" + line.substr(41) : line) + "\n";
  Base64Decoder decoder([](std::string_view) {});
  try {
    decoder.feed(text);
    decoder.finish();
    FAIL() << "accepted";
  } catch (const Base64Error& error) {
    EXPECT_EQ(error.message, "line 4321: '!' is not a Base64 character");
  }
}

TEST(Base64Decoder, PaddingInsideTheTextIsRejectedWhateverThePieces) {
  for (const char* text : {"QQ==QQ==", "QQ==\nQQ==\n", "QUI=QUJD", "QQ==  QQ=="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decoded_whole(text), std::nullopt);
    for (std::size_t piece = 1; piece <= 8; ++piece)
      EXPECT_EQ(decoded_in_pieces(text, {piece}), std::nullopt) << "pieces of " << piece;
  }
}

TEST(Base64Decoder, ErrorNamesTheLine) {
  Base64Decoder decoder([](std::string_view) {});
  try {
    decoder.feed("Zm9v\nYmFy\nYm!6\n");
    decoder.finish();
    FAIL() << "accepted";
  } catch (const Base64Error& error) {
    EXPECT_EQ(error.message, "line 3: '!' is not a Base64 character");
  }
}

TEST(Base64Encoder, InPiecesAndWrappedEqualsOneCall) {
  std::mt19937 rng(42);
  for (int round = 0; round < 2000; ++round) {
    const std::string bytes = random_bytes(rng, rng() % 300);
    const std::size_t wrap = rng() % 3 == 0 ? 0 : 1 + rng() % 80;
    std::string text;
    Base64Encoder encoder(wrap, [&text](std::string_view piece) { text.append(piece); });
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t take = std::min<std::size_t>(1 + rng() % 10, bytes.size() - at);
      encoder.feed(std::string_view(bytes).substr(at, take));
      at += take;
    }
    encoder.finish();

    const std::string whole =
        KorvelSecurity::Base64Encode(bytes_of(bytes), static_cast<int>(bytes.size()));
    std::string expected;
    if (wrap == 0 || whole.empty()) {
      expected = whole + "\n";
    } else {
      for (std::size_t i = 0; i < whole.size(); i += wrap) expected += whole.substr(i, wrap) + "\n";
    }
    ASSERT_EQ(text, expected) << bytes.size() << " bytes, wrap " << wrap;
  }
}

// The input is the tool's own copy: what another process writes into the file, or cuts from
// it, once it has been read changes nothing of what the tool checks and decrypts. (A mapping
// shows every later write, and faults on the pages a truncation took.)
TEST(InputBytesTest, LaterWritesToTheFileDoNotReachWhatWasRead) {
  char name[] = "/tmp/korvelsec-private-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string data(1 << 20, 'x');
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  {
    const InputBytes input(name);
    const std::string other(data.size(), 'y');
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    EXPECT_EQ(input.view().substr(0, 16), data.substr(0, 16));
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    EXPECT_EQ(input.view(), data);
  }
  ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace korvelsec
