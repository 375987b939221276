// SPDX-License-Identifier: Apache-2.0
// Wiping the stack below a frame after OpenSSL's hash routines have run there.
#ifndef KORVEL_DIGEST_STACK_SCRUB_H
#define KORVEL_DIGEST_STACK_SCRUB_H

#include <string.h>

#include <cstddef>

namespace korvel {

// Without the SHA extensions, OpenSSL's SHA-256 block routines keep the message schedule
// (the words of each block, plain or with the round constants added) in their own stack
// frames and return without wiping it; for the MAC's outer block those words are the inner
// digest, which with a public salt gives the token's key. No wipe of a buffer of ours reaches
// them, so once they have returned this wipes kDepth bytes below its caller's frame: called
// from a frame at or above the one that made the OpenSSL calls, its buffer lies where theirs
// were. kDepth is a measured depth with a margin (hashes_*.cpp give theirs).
// explicit_bzero rather than OPENSSL_cleanse: both are kept by the compiler, but the C
// library's runs at memset's speed, and OpenSSL's x86-64 routine stores 8 bytes at a time,
// which for these kilobytes would add a tenth to a short MAC (bench/README.md).
// Unoptimised builds (the coverage stage's Debug build) give every frame between the MAC's and
// OpenSSL's routines its locals in memory, which puts those routines deeper: the measured
// depths hold for optimised code, and such a build wipes four times as far.
#if defined(__OPTIMIZE__)
constexpr std::size_t kScrubScale = 1;
#else
constexpr std::size_t kScrubScale = 4;
#endif

template <std::size_t kDepth>
__attribute__((noinline)) void scrub_stack_below() {
  unsigned char below[kDepth * kScrubScale];
  explicit_bzero(below, sizeof below);
}

}  // namespace korvel

#endif
