// SPDX-License-Identifier: Apache-2.0
// StreamOpener (4 KiB segments) against the format's rules written on OpenSSL
// (stream_reference.h).
// Input: 32 key bytes, a length byte and that much associated data, a flags byte, 4 bytes of
// an edit's place, 8 bytes of the pieces' seed, then the body. With flag 1 the body is a
// plaintext, sealed by the reference under a salt and prefix from the key bytes, then, with
// flag 2, one byte at the edit's place flipped and, with flag 4, the stream cut there; else
// the body is the stream.
// Properties: the opener, fed in pieces, succeeds exactly when the reference does, releases
// exactly the reference's plaintext (on failure, that of the segments before the failing
// one), writes no byte past what each call's size helper gave, and leaves no plaintext past
// what it reports in any buffer.
#include <KorvelSecurity.h>

#include "fuzz_support.h"
#include "stream_reference.h"

using korvel_fuzz::Block;
namespace ks = KorvelSecurity;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > korvel_fuzz::kMaxInput) return 0;
  korvel_fuzz::Reader in(data, size);
  const std::string key = in.padded(32);
  const std::string aad = in.bytes(in.byte());
  const unsigned flags = in.byte();
  const std::string place = in.padded(4);
  const std::string seed = in.padded(8);
  std::string stream = in.rest();
  if (flags & 1) {
    stream = korvel_fuzz::stream_seal(key, aad, key, key.substr(0, 7), stream);
    uint32_t at = 0;
    for (const char c : place) at = at << 8 | static_cast<unsigned char>(c);
    if (flags & 2) stream[at % stream.size()] ^= static_cast<char>(1u << (at % 8));
    if (flags & 4) stream.resize(at % (stream.size() + 1));
  }
  uint64_t s = 0;
  for (const char c : seed) s = s << 8 | static_cast<unsigned char>(c);

  std::string expected;
  const bool expected_ok = korvel_fuzz::stream_open(key, aad, stream, &expected);

  ks::StreamOpener opener(ks::StreamSegment::k4KiB);
  FUZZ_CHECK(opener.Begin(korvel_fuzz::bytes_of(key), korvel_fuzz::bytes_of(aad), aad.size()));
  std::string released;
  bool ok = true;
  size_t at = 0;
  for (const size_t k : korvel_fuzz::stream_pieces(stream.size(), s)) {
    const size_t room = opener.UpdateSize(k);
    Block out(room, 0xA5);
    const Block piece(stream.substr(at, k));
    size_t n = 0;
    ok = opener.Update(piece.data(), k, out.data(), &n);
    // Exact, but where the input ends with the stream's last segment, which Final opens.
    FUZZ_CHECK(n <= room && (!ok || n == room ||
                             (at + k == stream.size() && n + opener.FinalSize() == room)));
    released += out.str(n);
    for (size_t i = n; i < room; ++i) FUZZ_CHECK(out.data()[i] == 0xA5 || out.data()[i] == 0);
    at += k;
    if (!ok) break;
  }
  const size_t room = opener.FinalSize();
  Block out(room, 0xA5);
  size_t n = 0;
  const bool final_ok = opener.Final(out.data(), &n);
  if (ok) {
    ok = final_ok;
    released += out.str(n);
  }
  FUZZ_CHECK(ok == expected_ok);
  FUZZ_CHECK(released == expected);
  for (size_t i = n; i < room; ++i) FUZZ_CHECK(out.data()[i] == 0xA5 || out.data()[i] == 0);
  return 0;
}
