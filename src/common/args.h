// SPDX-License-Identifier: Apache-2.0
// Byte input as the public interface defines it.
#ifndef KORVEL_COMMON_ARGS_H
#define KORVEL_COMMON_ARGS_H

#include <cstddef>
#include <cstdint>

namespace korvel {

// A count of zero or more, and a pointer that may be null only when there is nothing to read.
inline bool bytes_ok(const void* p, int n) { return n >= 0 && (p != nullptr || n == 0); }

// Whether the n bytes at a and the m bytes at b share a byte; an empty range shares none.
// Evaluated whole, without a branch: four comparisons cost less than the jumps between them.
inline bool overlap(const void* a, std::size_t n, const void* b, std::size_t m) {
  const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
  const std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
  return (n != 0) & (m != 0) & (x < y + m) & (y < x + n);
}

}  // namespace korvel

#endif
