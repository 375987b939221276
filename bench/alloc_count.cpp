// SPDX-License-Identifier: Apache-2.0
// The counting allocator: glibc lets a program replace malloc and friends; these forward to
// glibc's own allocator (__libc_*), so the heap is the same one and only the count is added.
// A thread-local counter costs one add per allocation and no lock.
#include "alloc_count.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// Replaces the C allocation functions and operator new and delete with versions that bump two
// thread-local counters and pass the request on to glibc. The C functions add to t_heap alone;
// operator new goes through new_impl or aligned_new_impl, which add to both counters and call
// __libc_* directly, so one new is not counted a second time by malloc. Releases are not counted.
// A caller takes current_alloc_counts() before and after some work, on the same thread, and
// subtracts.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
// Never reset, so only differences between two readings mean anything.
thread_local std::uint64_t t_heap = 0;
thread_local std::uint64_t t_news = 0;

void* new_impl(std::size_t n) {
  ++t_news;
  // A new-handler may release memory, so the request is tried again after it returns. Each try
  // adds to t_heap but the call adds once to t_news: one failure followed by success gives heap
  // +2, news +1.
  for (;;) {
    ++t_heap;
    // operator new must return a non-null pointer even for size 0, hence at least one byte is
    // requested.
    if (void* p = __libc_malloc(n == 0 ? 1 : n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* aligned_new_impl(std::size_t n, std::align_val_t a) {
  ++t_news;
  ++t_heap;
  if (void* p = __libc_memalign(static_cast<std::size_t>(a), n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace bench {
AllocCounts current_alloc_counts() { return {t_heap, t_news}; }
}  // namespace bench

extern "C" {
void* malloc(std::size_t n) {
  ++t_heap;
  return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
  ++t_heap;
  return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
  // Counts one per call, even when the block is resized in place.
  ++t_heap;
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t a, std::size_t n) {
  ++t_heap;
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
  ++t_heap;
  return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  ++t_heap;
  void* p = __libc_memalign(a, n);
  // Failure is reported through the return value, and *out keeps its old value.
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

void* operator new(std::size_t n) { return new_impl(n); }
void* operator new[](std::size_t n) { return new_impl(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return new_impl(n);
  } catch (...) {
    // Without the catch, an exception leaving this noexcept function would end the process.
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return new_impl(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return aligned_new_impl(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return aligned_new_impl(n, a); }
// Plain and aligned blocks come from the same glibc heap, so every delete form ends in the same
// free and ignores size and alignment.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
