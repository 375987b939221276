// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CODES_RAND_CODE_H
#define KORVEL_CODES_RAND_CODE_H

#include <cstddef>

#include "common/constant_time.h"

namespace korvel {

// The code alphabet: 0-9, A-Z, a-z, 62 characters in three runs of ASCII.
constexpr unsigned kCodeAlphabetSize = 62;

// 1 when c is not of the code alphabet, else 0, without a branch on c.
inline unsigned not_code_char(unsigned char c) {
  return outside(c, '0', '9') & outside(c, 'A', 'Z') & outside(c, 'a', 'z');
}

// Fills out[0..n) with characters drawn uniformly and independently from the code alphabet,
// 0-9, A-Z, a-z, with the kernel's generator. False when the generator fails; out is then
// wiped. RandCode is this into a string of n characters; the QR-code token draws its salt
// and filler with it.
bool rand_code(char* out, std::size_t n);

// The character of the code alphabet at raw % 62 (raw below 248), in its order. The
// raw byte is secret, so this has no branch and reads no memory: kept out of line, so that its
// object code is the code every character takes, and can be checked as such.
__attribute__((noinline)) unsigned char code_char(unsigned raw);

// Whether the n characters at p are all of the code alphabet.
bool is_code_text(const char* p, std::size_t n);

}  // namespace korvel

#endif
