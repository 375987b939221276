// SPDX-License-Identifier: Apache-2.0
// Replaces the global operator new and delete of the program that includes it, in one source
// file, with allocate(n) (throws std::bad_alloc) and release(p) (accepts nullptr), which that
// file defines before the include.
#ifndef KORVEL_TESTS_REPLACED_NEW_H
#define KORVEL_TESTS_REPLACED_NEW_H

#include <cstddef>
#include <new>

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#endif
