// SPDX-License-Identifier: Apache-2.0
// Checks on secret-derived bytes that take the same instructions whatever the bytes are:
// differences are accumulated without a branch and decided once by the caller.
#ifndef KORVEL_COMMON_CONSTANT_TIME_H
#define KORVEL_COMMON_CONSTANT_TIME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// Hides v from the optimiser, which could otherwise turn an accumulation into early exits.
inline unsigned value_barrier(unsigned v) {
  __asm__("" : "+r"(v));
  return v;
}

inline std::uint64_t value_barrier64(std::uint64_t v) {
  __asm__("" : "+r"(v));
  return v;
}

// Whether the n bytes at a and b are equal, n a multiple of 8: every word is compared, and
// the differences are decided once. CRYPTO_memcmp does the same a byte at a time, in about
// ten times as long.
inline bool same_words(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    diff = value_barrier64(diff | (x ^ y));
  }
  return diff == 0;
}

// All ones when a == b, else 0.
inline unsigned mask_eq(unsigned a, unsigned b) {
  const unsigned x = a ^ b;
  return ((x | (0u - x)) >> 31) - 1u;
}

// All ones when a < b, else 0; a and b below 2^31.
inline unsigned mask_lt(unsigned a, unsigned b) { return 0u - ((a - b) >> 31); }

// 1 when c lies outside [lo, hi], else 0: one of the two differences wraps round and sets
// the top bit exactly when c is below lo or above hi.
inline unsigned outside(unsigned char c, unsigned char lo, unsigned char hi) {
  constexpr unsigned kTopBit = sizeof(unsigned) * 8 - 1;
  return ((static_cast<unsigned>(c) - lo) | (static_cast<unsigned>(hi) - c)) >> kTopBit;
}

}  // namespace korvel

#endif
