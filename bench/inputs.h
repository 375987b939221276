// SPDX-License-Identifier: Apache-2.0
// The inputs every implementation is timed and checked on, and the record of what a call
// writes into the caller's buffer, shared by the benchmark and the floor's agreement check.
#ifndef KORVEL_BENCH_INPUTS_H
#define KORVEL_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace bench {

using Buffer = std::vector<unsigned char>;

inline Buffer pseudo_random_bytes(std::size_t n, std::uint32_t seed) {
  Buffer b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<unsigned char>(x >> 24);
  }
  return b;
}

inline std::string text_of(const Buffer& b) { return std::string(b.begin(), b.end()); }
using korvel_test::bytes_of;

inline const Buffer kKey256 = pseudo_random_bytes(32, 901);
inline const Buffer kIv256 = pseudo_random_bytes(16, 902);
inline const std::string kMacKey = "korvel-mac-key16";
inline const std::string kQrKeyText = "korvel qr-code key text";
inline const std::string kQrCode = "AB12cd34";

// A key text of exactly 16 characters is its own AES-128 key.
inline constexpr unsigned char kTextKey[] = "k0rvel-text-key!";

// What a call with an output buffer leaves: its result, its length and the whole buffer,
// which starts filled with 0xA5, so that bytes written beyond the result count too.
struct Written {
  int ret = 0;
  int len = 0;
  Buffer buf;
  bool operator==(const Written& o) const { return ret == o.ret && len == o.len && buf == o.buf; }
  // For implementations that need not write the same bytes outside the result.
  bool same_result(const Written& o, int n) const {
    return ret == o.ret && len == o.len && n >= 0 &&
           std::memcmp(buf.data(), o.buf.data(), static_cast<std::size_t>(n)) == 0;
  }
};

template <class Call>
Written capture(std::size_t room, Call call) {
  Written w;
  w.buf.assign(room, 0xA5);
  call(w);
  return w;
}

}  // namespace bench

#endif
