// SPDX-License-Identifier: Apache-2.0
// Seals or opens standard input to standard output with StreamSealer or StreamOpener, in
// pieces of pseudo-random sizes, for the Python oracle (stream_oracle.py) to check both ways:
//   stream_driver seal|open KEY_HEX AAD_HEX 4k|1m SEED
// Exits 0 when the stream sealed or opened whole, 1 when a call failed (what was released
// before it has been written), 2 on a usage error.
#include <KorvelSecurity.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace ks = KorvelSecurity;

namespace {

bool write_all(const std::vector<unsigned char>& out, std::size_t n) {
  return n == 0 || std::fwrite(out.data(), 1, n, stdout) == n;
}

template <typename Stream>
int run(Stream& stream, std::mt19937_64& rng) {
  // Pieces from 0 bytes to a little over two segments, so that calls end inside segments, on
  // their boundaries, and hold whole segments and more.
  std::uniform_int_distribution<std::size_t> piece(0, 3 * 1048576);
  std::uniform_int_distribution<int> shape(0, 3);
  std::vector<unsigned char> in, out;
  for (;;) {
    std::size_t want = piece(rng);
    if (shape(rng) == 0) want %= 200;
    in.resize(want);
    const std::size_t got = want == 0 ? 0 : std::fread(in.data(), 1, want, stdin);
    if (want != 0 && got == 0) break;
    out.resize(stream.UpdateSize(got) + 1);
    std::size_t n = 0;
    const bool ok = stream.Update(in.data(), got, out.data(), &n);
    if (!write_all(out, n) || !ok) return 1;
  }
  out.resize(stream.FinalSize() + 1);
  std::size_t n = 0;
  const bool ok = stream.Final(out.data(), &n);
  return write_all(out, n) && ok && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  std::string key, aad;
  if (!korvel_test::parse_hex(argv[2], &key) || key.size() != ks::kStreamKeyBytes ||
      !korvel_test::parse_hex(argv[3], &aad))
    return 2;
  const ks::StreamSegment segment =
      std::strcmp(argv[4], "4k") == 0 ? ks::StreamSegment::k4KiB : ks::StreamSegment::k1MiB;
  std::mt19937_64 rng(std::stoull(argv[5]));
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* a = reinterpret_cast<const unsigned char*>(aad.data());
  if (std::strcmp(argv[1], "seal") == 0) {
    ks::StreamSealer sealer(segment);
    unsigned char header[ks::kStreamHeaderBytes];
    if (!sealer.Begin(k, a, aad.size(), header) ||
        std::fwrite(header, 1, sizeof header, stdout) != sizeof header)
      return 1;
    return run(sealer, rng);
  }
  if (std::strcmp(argv[1], "open") == 0) {
    ks::StreamOpener opener(segment);
    if (!opener.Begin(k, a, aad.size())) return 1;
    return run(opener, rng);
  }
  return 2;
}
