// SPDX-License-Identifier: Apache-2.0
// StreamSealer, StreamOpener and StreamSegmentCipher: streams that open whole however they are
// cut into calls, outputs of exactly the sizes the helpers give, every kind of tampering
// refused with nothing of the failing segment released, and segments sealed and opened
// alone, in any order and on several threads, where StreamRangeOf says they are.
#include <gtest/gtest.h>

#include <KorvelSecurity.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using namespace korvel_test;
namespace ks = KorvelSecurity;

const std::string kKey = pattern(32, 11, 5);
const std::string kOtherKey = pattern(32, 11, 6);
const std::string kAad = "archive 7, part 2";
constexpr ks::StreamSegment k4K = ks::StreamSegment::k4KiB;
const std::size_t kFirst = ks::StreamSegmentPlainBytes(k4K, 0);  // 4040
const std::size_t kLater = ks::StreamSegmentPlainBytes(k4K, 1);  // 4080

// Where segment i's plaintext starts.
std::size_t plain_start(std::size_t i) { return i == 0 ? 0 : kFirst + (i - 1) * kLater; }

// Piece lengths for n bytes: all at once (seed 0), or random ones from 0 to a little over
// two segments, small ones among them.
std::vector<std::size_t> pieces(std::size_t n, unsigned seed) {
  if (seed == 0) return {n};
  std::mt19937 random(seed);
  std::vector<std::size_t> out;
  while (n > 0) {
    std::size_t k = std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    if (random() % 3 == 0) k %= 60;
    k = std::min(k, n);
    out.push_back(k);
    n -= k;
  }
  return out;
}

std::string seal(const std::string& plain, unsigned seed, ks::StreamSegment segment = k4K,
                 const std::string& aad = kAad) {
  ks::StreamSealer sealer(segment);
  std::string stream(ks::kStreamHeaderBytes, '\0');
  EXPECT_TRUE(sealer.Begin(bytes_of(kKey), bytes_of(aad), aad.size(), bytes_of(stream)));
  std::size_t at = 0;
  for (const std::size_t k : pieces(plain.size(), seed)) {
    const std::size_t expected = sealer.UpdateSize(k);
    Bytes out = sentinels(expected + 1);
    std::size_t n = 99;
    EXPECT_TRUE(sealer.Update(bytes_of(plain) + at, k, out.data(), &n));
    EXPECT_EQ(expected, n);
    EXPECT_EQ(kSentinel, out[expected]);
    stream.append(reinterpret_cast<const char*>(out.data()), n);
    at += k;
  }
  Bytes out(sealer.FinalSize());
  std::size_t n = 0;
  EXPECT_TRUE(sealer.Final(out.data(), &n));
  EXPECT_EQ(out.size(), n);
  stream.append(reinterpret_cast<const char*>(out.data()), n);
  EXPECT_EQ(ks::StreamSealedSize(plain.size(), segment), stream.size());
  return stream;
}

struct Opened {
  bool ok;               // every call succeeded, Final too
  std::string released;  // the plaintext the calls wrote
};

// Opens stream in pieces; after each call, the bytes of its buffer past what it reports hold
// no plaintext (untouched or wiped), and a call after a failure fails too.
Opened open(const std::string& stream, unsigned seed, const std::string& key = kKey,
            const std::string& aad = kAad, ks::StreamSegment segment = k4K) {
  ks::StreamOpener opener(segment);
  EXPECT_TRUE(opener.Begin(bytes_of(key), bytes_of(aad), aad.size()));
  Opened r{true, ""};
  std::size_t at = 0;
  for (const std::size_t k : pieces(stream.size(), seed)) {
    const std::size_t room = opener.UpdateSize(k);
    Bytes out = sentinels(room + 1);
    std::size_t n = 99;
    r.ok = opener.Update(bytes_of(stream) + at, k, out.data(), &n);
    EXPECT_TRUE(n <= room);
    // Exact, but where the input ends with the stream's last segment: Final opens that.
    if (r.ok) {
      EXPECT_TRUE(room == n || (at + k == stream.size() && room == n + opener.FinalSize()))
          << room << " bytes of room, " << n << " written";
    }
    r.released.append(reinterpret_cast<const char*>(out.data()), n);
    expect_no_plaintext(Bytes(out.begin() + static_cast<long>(n), out.end()));
    at += k;
    if (!r.ok) break;
  }
  Bytes out = sentinels(opener.FinalSize() + 1);
  std::size_t n = 99;
  const bool final_ok = opener.Final(out.data(), &n);
  if (r.ok) {
    r.ok = final_ok;
    r.released.append(reinterpret_cast<const char*>(out.data()), n);
  } else {
    EXPECT_FALSE(final_ok) << "Final after a failed Update";
    EXPECT_EQ(0u, n);
  }
  expect_no_plaintext(Bytes(out.begin() + static_cast<long>(n), out.end()));
  return r;
}

TEST(Stream, OpensWhatItSealsHoweverCut) {
  const std::string plain = pattern(5 * kLater + 7, 13, 1);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, kFirst - 1, kFirst, kFirst + 1,
                              kFirst + kLater, kFirst + kLater + 1, 3 * kLater, plain.size()}) {
    for (const unsigned seal_seed : {0u, 1u, 2u}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, seal seed " << seal_seed);
      const std::string stream = seal(plain.substr(0, n), seal_seed);
      EXPECT_EQ(stream.size(), ks::StreamSealedSize(n, k4K));
      for (const unsigned open_seed : {0u, 3u, 4u}) {
        const Opened r = open(stream, open_seed);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(plain.substr(0, n), r.released);
      }
    }
  }
}

TEST(Stream, MegabyteSegments) {
  const std::string plain = pattern(2 * 1048576 + 5, 7, 2);
  const std::string stream = seal(plain, 5, ks::StreamSegment::k1MiB);
  EXPECT_EQ(plain.size() + 40 + 3 * 16, stream.size());
  const Opened r = open(stream, 0, kKey, kAad, ks::StreamSegment::k1MiB);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(plain, r.released);
  // Read as 4 KiB segments, the first segment's length is another: refused.
  EXPECT_FALSE(open(stream, 0).ok);
}

// Each header and stream is new: two seals of one plaintext share no salt, prefix or byte run.
TEST(Stream, EveryStreamHasItsOwnHeader) {
  const std::string a = seal("same", 0), b = seal("same", 0);
  EXPECT_EQ(40, a[0]);
  EXPECT_NE(a.substr(1, 39), b.substr(1, 39));
  EXPECT_NE(a.substr(40), b.substr(40));
}

std::string flip(std::string s, std::size_t at, unsigned char bit = 0x01) {
  s[at] = static_cast<char>(s[at] ^ bit);
  return s;
}

// The stream's segments, ciphertext and tag each; the header apart.
std::vector<std::string> segments_of(const std::string& stream) {
  std::vector<std::string> out;
  for (std::size_t at = 40, i = 0; at < stream.size(); ++i) {
    const std::size_t full = (i == 0 ? kFirst : kLater) + 16;
    out.push_back(stream.substr(at, full));
    at += out.back().size();
  }
  return out;
}

std::string join(const std::string& header, const std::vector<std::string>& segments) {
  std::string out = header;
  for (const std::string& s : segments) out += s;
  return out;
}

struct Tamper {
  std::string name;
  std::string stream;
  std::size_t released;  // the plaintext before the failing segment
  std::string key = kKey;
  std::string aad = kAad;
};

// A plaintext of three full segments and a part, and one of three full segments exactly.
const std::string kPlain = pattern(kFirst + 2 * kLater + 1000, 29, 4);
const std::string kFull = pattern(kFirst + 2 * kLater, 31, 8);

std::vector<Tamper> tampers() {
  const std::string stream = seal(kPlain, 0);
  const std::string header = stream.substr(0, 40);
  const std::vector<std::string> s = segments_of(stream);
  std::vector<Tamper> t;
  for (std::size_t i = 0; i < 40; ++i)
    t.push_back({"header byte " + std::to_string(i), flip(stream, i), 0});
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::vector<std::string> c = s;
    c[i] = flip(c[i], c[i].size() / 2, 0x80);
    t.push_back({"a bit of segment " + std::to_string(i), join(header, c), plain_start(i)});
    c = s;
    c[i] = flip(c[i], c[i].size() - 1);
    t.push_back(
        {"a bit of the tag of segment " + std::to_string(i), join(header, c), plain_start(i)});
    c = s;
    c.erase(c.begin() + static_cast<long>(i));
    // A dropped last segment leaves the stream cut after a full one, which checks as not the
    // last and is released: Final refuses the end that never came.
    t.push_back({"segment " + std::to_string(i) + " dropped", join(header, c), plain_start(i)});
    if (i + 1 < s.size()) {
      c = s;
      c.insert(c.begin() + static_cast<long>(i), s[i]);
      t.push_back(
          {"segment " + std::to_string(i) + " repeated", join(header, c), plain_start(i + 1)});
    }
  }
  std::vector<std::string> c = s;
  std::swap(c[1], c[2]);
  t.push_back({"segments 1 and 2 swapped", join(header, c), plain_start(1)});
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::size_t boundary =
        join(header, std::vector<std::string>(s.begin(), s.begin() + static_cast<long>(i) + 1))
            .size();
    // Cut at a boundary: the segments before it check as not the last and are released.
    if (i + 1 < s.size())
      t.push_back({"cut after segment " + std::to_string(i), stream.substr(0, boundary),
                   plain_start(i + 1)});
    t.push_back({"cut inside segment " + std::to_string(i), stream.substr(0, boundary - 20),
                 plain_start(i)});
    t.push_back({"cut inside the tag of segment " + std::to_string(i),
                 stream.substr(0, boundary - 3), plain_start(i)});
  }
  t.push_back({"header alone", header, 0});
  t.push_back({"part of the header", header.substr(0, 39), 0});
  t.push_back({"nothing", "", 0});
  t.push_back({"bytes after the last segment", stream + std::string(16, '\0'), plain_start(3)});
  // A segment sealed as the last of the same stream after a full last segment: the opener
  // takes the full one as not the last, and its check fails.
  {
    const std::string full = seal(kFull, 0);
    ks::StreamSegmentCipher segments(k4K);
    EXPECT_TRUE(segments.Resume(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(full)));
    std::string extra(116, '\0');
    EXPECT_TRUE(segments.SealSegment(3, true, bytes_of(kPlain), 100, bytes_of(extra)));
    t.push_back({"a last segment after the last", full + extra, plain_start(2)});
  }
  t.push_back({"another key", stream, 0, kOtherKey});
  t.push_back({"other associated data", stream, 0, kKey, kAad + "."});
  t.push_back({"no associated data", stream, 0, kKey, ""});
  return t;
}

TEST(Stream, EveryTamperingIsRefusedWhereItBegins) {
  for (const Tamper& t : tampers()) {
    for (const unsigned seed : {0u, 6u}) {
      SCOPED_TRACE(t.name + (seed ? ", in pieces" : ", at once"));
      const Opened r = open(t.stream, seed, t.key, t.aad);
      EXPECT_FALSE(r.ok);
      const std::string& plain = t.name.rfind("a last segment", 0) == 0 ? kFull : kPlain;
      EXPECT_EQ(to_hex(plain.substr(0, t.released)), to_hex(r.released));
    }
  }
}

// A segment completed across two calls: every split around the first segment's end, so the
// held part ends in its ciphertext, in its tag (which the two calls then share) or after it.
TEST(Stream, SegmentsSplitAcrossTwoCalls) {
  const std::string stream = seal(kPlain, 0);
  for (std::size_t cut = 40 + kFirst - 3; cut <= 40 + kFirst + 16 + 3; ++cut) {
    SCOPED_TRACE(cut);
    ks::StreamOpener opener(k4K);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size()));
    Bytes out(kPlain.size() + 1);
    std::size_t n = 0, m = 0, f = 0;
    ASSERT_TRUE(opener.Update(bytes_of(stream), cut, out.data(), &n));
    ASSERT_TRUE(opener.Update(bytes_of(stream) + cut, stream.size() - cut, out.data() + n, &m));
    ASSERT_TRUE(opener.Final(out.data() + n + m, &f));
    EXPECT_EQ(kPlain, string_of(out.data(), static_cast<int>(n + m + f)));
    // The same split with the tag's last byte changed fails that segment.
    std::string damaged = flip(stream, 40 + kFirst + 15);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size()));
    // Past the segment's end the first call holds it whole and a byte after it: it fails.
    const bool first_ok = opener.Update(bytes_of(damaged), cut, out.data(), &n);
    EXPECT_EQ(cut <= 40 + kFirst + 16, first_ok);
    if (first_ok) {
      EXPECT_FALSE(opener.Update(bytes_of(damaged) + cut, damaged.size() - cut, out.data(), &m));
      EXPECT_EQ(0u, m);
    }
  }
  for (std::size_t cut = kFirst - 2; cut <= kFirst + 2; ++cut) {
    ks::StreamSealer sealer(k4K);
    std::string again(40, '\0');
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(again)));
    Bytes out(2 * kPlain.size());
    std::size_t n = 0, m = 0, f = 0;
    ASSERT_TRUE(sealer.Update(bytes_of(kPlain), cut, out.data(), &n));
    ASSERT_TRUE(sealer.Update(bytes_of(kPlain) + cut, kPlain.size() - cut, out.data() + n, &m));
    ASSERT_TRUE(sealer.Final(out.data() + n + m, &f));
    again += string_of(out.data(), static_cast<int>(n + m + f));
    EXPECT_EQ(kPlain, open(again, 0).released) << cut;
  }
}

// A stream that fills its segments exactly ends with a full last segment, which opens.
TEST(Stream, ExactFillEndsWithAFullLastSegment) {
  const std::string stream = seal(kFull, 7);
  EXPECT_EQ(40 + kFull.size() + 3 * 16, stream.size());
  EXPECT_EQ(kFull, open(stream, 8).released);
  EXPECT_EQ(56u, seal("", 0).size());
}

// Pieces that end where segments end, as a reader of whole segments gives them: each call
// releases the segments it brings, none is held back for the next call, and the last, which
// only Final may open as the last, is held.
TEST(Stream, SegmentSizedPiecesAreReleasedInTheCallThatBringsThem) {
  for (const std::string* plain : {&kPlain, &kFull}) {
    const std::string stream = seal(*plain, 0);
    ks::StreamOpener opener(k4K);
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size()));
    std::string released;
    for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
      const std::size_t k = std::min(ks::StreamSegmentOffset(k4K, i + 1), stream.size()) - at;
      Bytes out(opener.UpdateSize(k));
      std::size_t n = 0;
      ASSERT_TRUE(opener.Update(bytes_of(stream) + at, k, out.data(), &n));
      const bool last = at + k == stream.size();
      EXPECT_EQ(last ? 0 : ks::StreamSegmentPlainBytes(k4K, i), n) << "segment " << i;
      released.append(reinterpret_cast<const char*>(out.data()), n);
      at += k;
    }
    Bytes out(opener.FinalSize());
    std::size_t n = 0;
    ASSERT_TRUE(opener.Final(out.data(), &n));
    released.append(reinterpret_cast<const char*>(out.data()), n);
    EXPECT_EQ(to_hex(*plain), to_hex(released));
  }
}

TEST(Stream, CallsWithoutAStreamOrWithBadArgumentsFail) {
  std::size_t n = 99;
  unsigned char out[64], header[40];
  {
    ks::StreamSealer sealer(k4K);
    EXPECT_EQ(0u, sealer.UpdateSize(5000));
    EXPECT_EQ(0u, sealer.FinalSize());
    EXPECT_FALSE(sealer.Update(bytes_of("x"), 1, out, &n));
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(sealer.Final(out, &n));
    EXPECT_FALSE(sealer.Begin(nullptr, nullptr, 0, header));
    EXPECT_FALSE(sealer.Begin(bytes_of(kKey), nullptr, 0, nullptr));
    EXPECT_FALSE(sealer.Begin(bytes_of(kKey), nullptr, 1, header));
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), nullptr, 0, header));
    EXPECT_FALSE(sealer.Update(bytes_of("x"), 1, out, nullptr));
    EXPECT_FALSE(sealer.Update(nullptr, 1, out, &n));  // fails the stream
    EXPECT_FALSE(sealer.Update(bytes_of("x"), 1, out, &n));
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), nullptr, 0, header));
    EXPECT_TRUE(sealer.Update(nullptr, 0, nullptr, &n));
    EXPECT_FALSE(sealer.Update(bytes_of(kPlain), kFirst + 1, nullptr, &n));
    ASSERT_TRUE(sealer.Begin(bytes_of(kKey), nullptr, 0, header));
    EXPECT_FALSE(sealer.Final(out, nullptr));
    EXPECT_FALSE(sealer.Final(nullptr, &n));  // ends the stream
    EXPECT_FALSE(sealer.Final(out, &n));
    ks::StreamSealer moved(std::move(sealer));
    EXPECT_FALSE(sealer.Begin(bytes_of(kKey), nullptr, 0, header));  // NOLINT: moved from
    EXPECT_EQ(0u, sealer.UpdateSize(1));
    EXPECT_EQ(0u, sealer.FinalSize());
    EXPECT_FALSE(sealer.Update(nullptr, 0, nullptr, &n));
    EXPECT_FALSE(sealer.Final(out, &n));
    sealer = std::move(moved);
    EXPECT_TRUE(sealer.Begin(bytes_of(kKey), nullptr, 0, header));
    sealer = std::move(sealer);
    EXPECT_TRUE(sealer.Final(out, &n));
    EXPECT_EQ(16u, n);
  }
  {
    ks::StreamOpener opener(k4K);
    EXPECT_EQ(0u, opener.UpdateSize(5000));
    EXPECT_EQ(0u, opener.FinalSize());
    EXPECT_FALSE(opener.Update(bytes_of("x"), 1, out, &n));
    EXPECT_FALSE(opener.Final(out, &n));
    EXPECT_FALSE(opener.Begin(nullptr, nullptr, 0));
    EXPECT_FALSE(opener.Begin(bytes_of(kKey), nullptr, 1));
    const std::string stream = seal("", 0, k4K, "");
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), nullptr, 0));
    EXPECT_FALSE(opener.Update(bytes_of(stream), 1, out, nullptr));
    EXPECT_FALSE(opener.Update(nullptr, 1, out, &n));
    EXPECT_FALSE(opener.Update(bytes_of(stream), 1, out, &n));
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), nullptr, 0));
    EXPECT_TRUE(opener.Update(bytes_of(stream), stream.size(), nullptr, &n));
    EXPECT_EQ(0u, opener.FinalSize());
    EXPECT_FALSE(opener.Final(out, nullptr));
    EXPECT_TRUE(opener.Final(nullptr, &n));  // an empty last segment needs no buffer
    EXPECT_EQ(0u, n);
    const std::string longer = seal(kPlain, 0, k4K, "");
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), nullptr, 0));
    EXPECT_FALSE(opener.Update(bytes_of(longer), longer.size(), nullptr, &n));
    ASSERT_TRUE(opener.Begin(bytes_of(kKey), nullptr, 0));
    EXPECT_TRUE(opener.Update(bytes_of(stream), 40 + 20, out, &n));
    EXPECT_FALSE(opener.Final(nullptr, &n));
    ks::StreamOpener moved(std::move(opener));
    EXPECT_FALSE(opener.Begin(bytes_of(kKey), nullptr, 0));  // NOLINT: moved from
    EXPECT_EQ(0u, opener.UpdateSize(1));
    EXPECT_EQ(0u, opener.FinalSize());
    EXPECT_FALSE(opener.Update(nullptr, 0, nullptr, &n));
    EXPECT_FALSE(opener.Final(out, &n));
    opener = std::move(moved);
    opener = std::move(opener);
    EXPECT_TRUE(opener.Begin(bytes_of(kKey), nullptr, 0));
  }
}

// A segment size that is neither of the format's is refused, not guessed at.
TEST(Stream, OtherSegmentSizesAreRefused) {
  for (const std::uint32_t size : {0u, 16u, 64u, 8192u}) {
    const auto segment = static_cast<ks::StreamSegment>(size);
    unsigned char header[40];
    EXPECT_FALSE(ks::StreamSealer(segment).Begin(bytes_of(kKey), nullptr, 0, header)) << size;
    EXPECT_FALSE(ks::StreamOpener(segment).Begin(bytes_of(kKey), nullptr, 0)) << size;
    ks::StreamSegmentCipher cipher(segment);
    EXPECT_FALSE(cipher.Begin(bytes_of(kKey), nullptr, 0, header)) << size;
    EXPECT_FALSE(cipher.Resume(bytes_of(kKey), nullptr, 0, bytes_of(seal("", 0)))) << size;
  }
}

// Begin again in the middle of a stream starts a new one: nothing of the old one leaks in.
TEST(Stream, BeginEndsTheStreamBefore) {
  ks::StreamOpener opener(k4K);
  const std::string first = seal(kPlain, 0), second = seal("second", 0);
  std::size_t n = 0;
  Bytes out(opener.UpdateSize(5000) + 8000);
  ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size()));
  ASSERT_TRUE(opener.Update(bytes_of(first), 5000, out.data(), &n));
  ASSERT_TRUE(opener.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size()));
  ASSERT_TRUE(opener.Update(bytes_of(second), second.size(), out.data(), &n));
  EXPECT_EQ(0u, n);
  ASSERT_TRUE(opener.Final(out.data(), &n));
  EXPECT_EQ("second", string_of(out.data(), static_cast<int>(n)));
}

TEST(StreamSegments, SealTheSegmentsTheSealerSeals) {
  const std::string stream = seal(kPlain, 0);
  const std::vector<std::string> s = segments_of(stream);
  ks::StreamSegmentCipher cipher(k4K);
  ASSERT_TRUE(cipher.Resume(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(stream)));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool last = i + 1 == s.size();
    std::string out(s[i].size(), '\0');
    ASSERT_TRUE(cipher.SealSegment(i, last, bytes_of(kPlain) + plain_start(i), s[i].size() - 16,
                                   bytes_of(out)));
    EXPECT_EQ(to_hex(s[i]), to_hex(out));
    Bytes back = sentinels(s[i].size() - 16 + 1);
    ASSERT_TRUE(cipher.OpenSegment(i, last, bytes_of(s[i]), s[i].size(), back.data()));
    EXPECT_EQ(kPlain.substr(plain_start(i), s[i].size() - 16),
              string_of(back.data(), static_cast<int>(s[i].size() - 16)));
    EXPECT_EQ(kSentinel, back.back());
    // As the other kind, or as another index, it fails and releases nothing; the cipher
    // goes on to the next segment all the same.
    for (const auto& [index, as_last] : {std::pair<std::uint64_t, bool>{i, !last}, {i + 1, last}}) {
      if (index == 0 || i == 0) continue;  // the first segment has a length of its own
      Bytes wrong = sentinels(s[i].size() - 16);
      EXPECT_FALSE(cipher.OpenSegment(index, as_last, bytes_of(s[i]), s[i].size(), wrong.data()));
      expect_no_plaintext(wrong);
    }
  }
}

TEST(StreamSegments, LengthsAndIndicesOutsideTheFormatAreRefused) {
  ks::StreamSegmentCipher cipher(k4K);
  unsigned char header[40];
  Bytes out = sentinels(5000);
  const unsigned char* p = bytes_of(kPlain);
  EXPECT_FALSE(cipher.SealSegment(0, true, p, 10, out.data()));  // no stream
  EXPECT_FALSE(cipher.OpenSegment(0, true, p, 30, out.data()));
  EXPECT_FALSE(cipher.Begin(nullptr, nullptr, 0, header));
  EXPECT_FALSE(cipher.Begin(bytes_of(kKey), nullptr, 0, nullptr));
  EXPECT_FALSE(cipher.Begin(bytes_of(kKey), nullptr, 3, header));
  EXPECT_FALSE(cipher.Resume(nullptr, nullptr, 0, header));
  EXPECT_FALSE(cipher.Resume(bytes_of(kKey), nullptr, 0, nullptr));
  EXPECT_FALSE(cipher.Resume(bytes_of(kKey), nullptr, 3, header));
  ASSERT_TRUE(cipher.Begin(bytes_of(kKey), nullptr, 0, header));
  EXPECT_FALSE(cipher.SealSegment(0, false, p, kFirst - 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(0, false, p, kFirst + 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(0, true, p, kFirst + 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(1, true, p, kLater + 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(ks::kStreamMaxSegments, true, p, 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(1, true, nullptr, 1, out.data()));
  EXPECT_FALSE(cipher.SealSegment(1, true, p, 1, nullptr));
  expect_untouched(out);
  EXPECT_TRUE(cipher.SealSegment(ks::kStreamMaxSegments - 1, true, p, 1, out.data()));
  EXPECT_TRUE(
      cipher.OpenSegment(ks::kStreamMaxSegments - 1, true, out.data(), 17, out.data() + 100));
  EXPECT_FALSE(cipher.OpenSegment(ks::kStreamMaxSegments, true, out.data(), 17, out.data() + 100));
  EXPECT_FALSE(cipher.OpenSegment(1, true, out.data(), 15, out.data() + 100));
  EXPECT_FALSE(cipher.OpenSegment(1, true, nullptr, 17, out.data() + 100));
  EXPECT_FALSE(cipher.OpenSegment(1, true, out.data(), 17, nullptr));
  EXPECT_FALSE(cipher.OpenSegment(1, false, out.data(), 17, out.data() + 100));
  ASSERT_TRUE(cipher.SealSegment(2, true, nullptr, 0, out.data()));
  EXPECT_TRUE(cipher.OpenSegment(2, true, out.data(), 16, nullptr));
  ks::StreamSegmentCipher moved(std::move(cipher));
  EXPECT_FALSE(cipher.Begin(bytes_of(kKey), nullptr, 0, header));  // NOLINT: moved from
  EXPECT_FALSE(cipher.Resume(bytes_of(kKey), nullptr, 0, header));
  EXPECT_FALSE(cipher.SealSegment(1, true, p, 1, out.data()));
  EXPECT_FALSE(cipher.OpenSegment(2, true, out.data(), 16, nullptr));
  cipher = std::move(moved);
  cipher = std::move(cipher);
  EXPECT_TRUE(cipher.OpenSegment(2, true, out.data(), 16, nullptr));
}

// A writer seals a stream's segments on four threads, each with its own cipher taken up from
// the one header; the opener reads the whole.
TEST(StreamSegments, SealedOnSeveralThreads) {
  const std::string plain = pattern(kFirst + 20 * kLater + 333, 17, 9);
  const std::uint64_t count = ks::StreamSegmentCount(plain.size(), k4K);
  ASSERT_EQ(22u, count);
  std::string header(40, '\0');
  ks::StreamSegmentCipher first(k4K);
  ASSERT_TRUE(first.Begin(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(header)));
  std::string stream(ks::StreamSealedSize(plain.size(), k4K), '\0');
  stream.replace(0, 40, header);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ks::StreamSegmentCipher cipher(k4K);
      if (!cipher.Resume(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(header))) {
        ++failures[t];
        return;
      }
      for (std::uint64_t i = t; i < count; i += 4) {
        const std::size_t from = plain_start(i);
        const std::size_t n = std::min(plain.size() - from, ks::StreamSegmentPlainBytes(k4K, i));
        if (!cipher.SealSegment(i, i + 1 == count, bytes_of(plain) + from, n,
                                bytes_of(stream) + ks::StreamSegmentOffset(k4K, i)))
          ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
  const Opened r = open(stream, 9);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(plain, r.released);
}

// Any range opens from the segments StreamRangeOf names and those alone.
TEST(StreamSegments, RangesOpenFromTheirSegmentsAlone) {
  for (const std::string& plain : {kPlain, kFull, std::string("x"), std::string()}) {
    const std::string stream = seal(plain, 0);
    ks::StreamSegmentCipher cipher(k4K);
    ASSERT_TRUE(cipher.Resume(bytes_of(kKey), bytes_of(kAad), kAad.size(), bytes_of(stream)));
    std::mt19937 random(static_cast<unsigned>(plain.size()));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {{0, plain.size()},
                                                                   {0, ~std::uint64_t{0}},
                                                                   {plain.size(), 5},
                                                                   {plain.size() + 9, 5},
                                                                   {kFirst - 1, 2},
                                                                   {kFirst, kLater},
                                                                   {0, 0}};
    for (int k = 0; k < 40; ++k) ranges.push_back({random() % (plain.size() + 1), random() % 9000});
    for (const auto& [offset, length] : ranges) {
      SCOPED_TRACE(testing::Message() << plain.size() << ": " << offset << " +" << length);
      const ks::StreamRange r = ks::StreamRangeOf(stream.size(), offset, length, k4K);
      ASSERT_TRUE(r.valid);
      EXPECT_EQ(plain.size(), r.plain_bytes);
      const std::string want = offset < plain.size() ? plain.substr(offset, length) : "";
      ASSERT_EQ(want.size(), r.length);
      if (r.length == 0) {
        EXPECT_EQ(0u, r.segment_count);
        continue;
      }
      ASSERT_LE(r.cipher_offset + r.cipher_bytes, stream.size());
      const std::string read = stream.substr(r.cipher_offset, r.cipher_bytes);
      std::string got;
      std::size_t at = 0;
      for (std::uint64_t i = r.first_segment; i < r.first_segment + r.segment_count; ++i) {
        const bool last = r.ends_stream && i + 1 == r.first_segment + r.segment_count;
        const std::size_t n =
            std::min<std::size_t>(read.size() - at, ks::StreamSegmentPlainBytes(k4K, i) + 16);
        std::string out(n - 16, '\0');
        ASSERT_TRUE(cipher.OpenSegment(i, last, bytes_of(read) + at, n, bytes_of(out)));
        got += out;
        at += n;
      }
      EXPECT_EQ(read.size(), at);
      EXPECT_EQ(want, got.substr(r.skip, r.length));
    }
  }
  // No stream has these lengths: shorter than a header and a tag, or a last segment shorter
  // than a tag.
  for (const std::uint64_t bad : {0u, 55u, 4096u + 1u, 4096u + 15u, 2 * 4096u + 10u})
    EXPECT_FALSE(ks::StreamRangeOf(bad, 0, 1, k4K).valid) << bad;
  EXPECT_TRUE(ks::StreamRangeOf(4096 + 16, 0, 1, k4K).valid);
}

}  // namespace
