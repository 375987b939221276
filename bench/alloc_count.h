// SPDX-License-Identifier: Apache-2.0
// Heap-allocation counters of the benchmark process. alloc_count.cpp replaces malloc, calloc,
// realloc and the aligned allocators (so OpenSSL's, Botan's, Crypto++'s, libsodium's and the
// C++ runtime's allocations are all seen) and operator new (to tell C++ allocations apart).
#ifndef KORVEL_BENCH_ALLOC_COUNT_H
#define KORVEL_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {

struct AllocCounts {
  std::uint64_t heap;  // every allocation: malloc, calloc, realloc, aligned forms
  std::uint64_t news;  // of which through operator new / new[]
};

// Counts made so far on the calling thread.
AllocCounts current_alloc_counts();

}  // namespace bench

#endif
