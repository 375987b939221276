// SPDX-License-Identifier: Apache-2.0
// StreamSealer and StreamOpener (4 KiB segments) over random splits, and StreamSegmentCipher
// on the same stream.
// Input: 32 key bytes, a length byte and that much associated data, 8 bytes of the sealing
// pieces' seed, 8 of the opening pieces', then the plaintext.
// Properties: each Update writes UpdateSize bytes (the opener, less a last segment ending its
// input, which Final opens) and Final FinalSize, the stream is
// StreamSealedSize long, the reference (stream_reference.h) opens it to the plaintext, the
// opener does so in other pieces, and the segment cipher, resumed from its header, opens each
// segment where StreamRangeOf says it lies and seals it again to the same bytes.
#include <KorvelSecurity.h>

#include "fuzz_support.h"
#include "stream_reference.h"

using korvel_fuzz::Block;
namespace ks = KorvelSecurity;

namespace {

uint64_t seed_of(const std::string& s) {
  uint64_t v = 0;
  for (const char c : s) v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

template <typename Stream>
std::string run(Stream& stream, const std::string& input, uint64_t seed, std::string out) {
  size_t at = 0;
  for (const size_t k : korvel_fuzz::stream_pieces(input.size(), seed)) {
    const size_t room = stream.UpdateSize(k);
    Block buf(room, 0);
    const Block piece(input.substr(at, k));
    size_t n = 1;
    FUZZ_CHECK(stream.Update(piece.data(), k, buf.data(), &n));
    // The opener holds a last segment that ends its input back for Final.
    FUZZ_CHECK(n == room || (at + k == input.size() && n + stream.FinalSize() == room));
    out += buf.str(n);
    at += k;
  }
  Block buf(stream.FinalSize(), 0);
  size_t n = 1;
  FUZZ_CHECK(stream.Final(buf.data(), &n));
  FUZZ_CHECK(n == buf.size());
  return out + buf.str(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const std::string key = in.padded(32);
  const std::string aad = in.bytes(in.byte());
  const uint64_t seal_seed = seed_of(in.padded(8));
  const uint64_t open_seed = seed_of(in.padded(8));
  const std::string plain = in.rest();
  const unsigned char* k = korvel_fuzz::bytes_of(key);
  const unsigned char* a = korvel_fuzz::bytes_of(aad);

  ks::StreamSealer sealer(ks::StreamSegment::k4KiB);
  Block header(ks::kStreamHeaderBytes, 0);
  FUZZ_CHECK(sealer.Begin(k, a, aad.size(), header.data()));
  const std::string stream = run(sealer, plain, seal_seed, header.str(header.size()));
  FUZZ_CHECK(stream.size() == ks::StreamSealedSize(plain.size(), ks::StreamSegment::k4KiB));
  std::string reference;
  FUZZ_CHECK(korvel_fuzz::stream_open(key, aad, stream, &reference) && reference == plain);

  ks::StreamOpener opener(ks::StreamSegment::k4KiB);
  FUZZ_CHECK(opener.Begin(k, a, aad.size()));
  FUZZ_CHECK(run(opener, stream, open_seed, "") == plain);

  ks::StreamSegmentCipher segments(ks::StreamSegment::k4KiB);
  FUZZ_CHECK(segments.Resume(k, a, aad.size(), header.data()));
  const ks::StreamRange all =
      ks::StreamRangeOf(stream.size(), 0, plain.size(), ks::StreamSegment::k4KiB);
  FUZZ_CHECK(all.valid && all.plain_bytes == plain.size());
  const uint64_t count = ks::StreamSegmentCount(plain.size(), ks::StreamSegment::k4KiB);
  size_t plain_at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t from = ks::StreamSegmentOffset(ks::StreamSegment::k4KiB, i);
    const size_t n = std::min(stream.size() - from,
                              ks::StreamSegmentPlainBytes(ks::StreamSegment::k4KiB, i) + 16);
    const Block cipher(stream.substr(from, n));
    Block back(n - 16, 0xA5);
    FUZZ_CHECK(segments.OpenSegment(i, i + 1 == count, cipher.data(), n, back.data()));
    FUZZ_CHECK(back.str(n - 16) == plain.substr(plain_at, n - 16));
    Block again(n, 0);
    FUZZ_CHECK(segments.SealSegment(i, i + 1 == count, back.data(), n - 16, again.data()));
    FUZZ_CHECK(again.str(n) == cipher.str(n));
    plain_at += n - 16;
  }
  return 0;
}
