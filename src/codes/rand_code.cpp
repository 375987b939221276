// SPDX-License-Identifier: Apache-2.0
// Random codes of letters and digits from the kernel's generator.
#include <KorvelSecurity.h>

#include <openssl/crypto.h>

#include "codes/rand_code.h"
#include "common/constant_time.h"
#include "common/random_bytes.h"

namespace korvel {

// A table of the 62 characters would be indexed by the secret, and its two cache lines would
// tell a neighbour which half each character came from. The three runs of the alphabet are
// contiguous in ASCII, so the character is the digit's plus the gaps below it: 7 between '9'
// and 'A', 6 between 'Z' and 'a', each added under a mask of whether v is past it.
unsigned char code_char(unsigned raw) {
  const unsigned v = raw % kCodeAlphabetSize;
  return static_cast<unsigned char>('0' + v + (mask_lt(9, v) & 7u) + (mask_lt(35, v) & 6u));
}

bool rand_code(char* out, std::size_t n) {
  // 248 = 4 * 62: a byte below it, taken modulo 62, is uniform over the alphabet; a byte at or
  // above it is drawn again rather than bending the distribution towards the first digits.
  constexpr unsigned kLimit = 4 * kCodeAlphabetSize;

  // One byte in 32 is rejected, and a generator call costs far more than a few spare bytes,
  // so each draw asks for a margin many deviations wide beyond what is still missing: a code
  // of up to 16 characters needs a second call about once in 10^9, one of 233 (the longest
  // whose draw fits the stack buffer) once in 10^5. A draw that fits goes to that buffer,
  // wiped after use; a longer one, without the margin, straight into the output, where the
  // accepted bytes become characters in place, moving forward over the rejected ones.
  unsigned char spare[256];
  unsigned char* const code = reinterpret_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < n) {
    const std::size_t missing = n - filled;
    const std::size_t with_margin = missing + missing / 16 + 8;
    const bool in_spare = with_margin <= sizeof spare;
    unsigned char* const raw = in_spare ? spare : code + filled;
    const std::size_t draw = in_spare ? with_margin : missing;
    const bool drawn = random_bytes(raw, draw);
    for (std::size_t i = 0; drawn && i < draw && filled < n; ++i)
      if (raw[i] < kLimit) code[filled++] = code_char(raw[i]);
    if (in_spare) OPENSSL_cleanse(spare, draw);
    if (!drawn) {
      OPENSSL_cleanse(out, n);
      return false;
    }
  }
  return true;
}

bool is_code_text(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (not_code_char(static_cast<unsigned char>(p[i])) != 0) return false;
  return true;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string RandCode(int iCount) {
  // One result object, made in the caller's place: a short code is held inline, and a second
  // return object would leave a moved-from copy of it on the stack.
  std::string code;
  if (iCount > 0) {
    code.assign(static_cast<std::size_t>(iCount), '\0');
    if (!korvel::rand_code(&code[0], code.size())) code.clear();
  }
  return code;
}

}  // namespace KorvelSecurity
