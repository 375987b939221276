// SPDX-License-Identifier: Apache-2.0
// Random bytes made a page at a time and handed out in small pieces, for an object that draws
// for every call it serves (a session's box nonces), where a system call for each draw would
// cost more than the call's own work.
#ifndef KORVEL_SESSION_RANDOM_POOL_H
#define KORVEL_SESSION_RANDOM_POOL_H

#include <cstddef>

#include "common/ossl_handles.h"

namespace korvel {

// Each page is the AES-256-CTR keystream of a key and counter drawn from the kernel's
// generator (random_bytes) for that page alone: one kernel draw and one pass of AES serve
// hundreds of draws, where the kernel's own generator would take a few nanoseconds a byte.
// The page is memory that fork() gives the child zero-filled (MADV_WIPEONFORK), which the
// pool reads as empty: the child refills under a key of its own, so no byte is handed out in
// both processes. Where the kernel cannot wipe on fork, or the page cannot be had, the pool
// keeps nothing and every draw goes to the kernel. Not for concurrent use; the page is mapped
// on the first draw and wiped and unmapped with the pool.
class RandomPool {
 public:
  // The largest draw the pool serves from its page; a larger one goes to the kernel.
  static constexpr std::size_t kMaxDraw = 64;

  RandomPool() = default;
  ~RandomPool();
  RandomPool(const RandomPool&) = delete;
  RandomPool& operator=(const RandomPool&) = delete;

  // Fills out[0..n), each byte handed out once. False when the kernel's generator or the
  // keystream fails (out may then hold part of a draw); the pool is then empty, and OpenSSL's
  // error queue as it was.
  bool draw(unsigned char* out, std::size_t n);

 private:
  struct Page;
  bool have_page();
  bool refill();

  Page* page_ = nullptr;
  CipherCtx stream_;       // the AES-256-CTR context, made with the first page
  bool unpooled_ = false;  // no page to be had: every draw goes to the kernel
};

}  // namespace korvel

#endif
