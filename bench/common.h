// SPDX-License-Identifier: Apache-2.0
// What the floor and every peer share: the fixed facts of the formats (the IV of the text
// cipher and the token, the AES-128 key made from a key text, the code alphabet), one hex
// rendering through a 16-digit table and one rejection sampling of random codes, so that
// implementations differ only in the primitive they call: none is timed on a slower or
// faster rendering or sampling than another's.
#ifndef KORVEL_BENCH_COMMON_H
#define KORVEL_BENCH_COMMON_H

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "test_support.h"

namespace bench {

using korvel_test::kFixedIv;
inline constexpr char kAlphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// A byte below 248 = 4 * 62, taken modulo 62, is uniform over the alphabet.
inline constexpr unsigned kCodeByteLimit = 248;

using korvel_test::hex_into;
using korvel_test::kHexLower;
using korvel_test::kHexUpper;

inline std::string hex(const unsigned char* d, std::size_t n, const char* digits) {
  return korvel_test::to_hex(d, n, digits);
}

// The AES-128 key of a key text: its first 16 bytes, zero bytes after a shorter text.
inline void text_key(unsigned char (&key)[16], const unsigned char* key_text) {
  std::memset(key, 0, sizeof key);
  std::size_t n = 0;
  while (n < sizeof key && key_text[n] != 0) ++n;
  std::memcpy(key, key_text, n);
}

// n characters of the alphabet into out, uniform: each from a random byte below 248, the
// others drawn again. draw(p, k) fills k bytes from a generator; one draw covers the n
// characters and about four times the rejections to expect (one byte in 32), so that a second
// draw is rare. The raw bytes are wiped, since a code may be a secret, and out too on failure.
template <class Draw>
bool random_chars(char* out, std::size_t n, Draw draw) {
  unsigned char raw[4096];
  std::size_t filled = 0;
  bool ok = true;
  while (ok && filled < n) {
    const std::size_t left = n - filled;
    const std::size_t want = std::min(sizeof raw, left + left / 8 + 8);
    ok = draw(raw, want);
    for (std::size_t i = 0; ok && i < want && filled < n; ++i)
      if (raw[i] < kCodeByteLimit) out[filled++] = kAlphabet[raw[i] % 62];
    OPENSSL_cleanse(raw, want);
  }
  if (!ok) OPENSSL_cleanse(out, n);
  return ok;
}

// RandCode's result from such a generator: "" when count <= 0 or the generator fails.
template <class Draw>
std::string random_code(int count, Draw draw) {
  if (count <= 0) return {};
  std::string code(static_cast<std::size_t>(count), '\0');
  if (!random_chars(code.data(), code.size(), draw)) return {};
  return code;
}

}  // namespace bench

#endif
