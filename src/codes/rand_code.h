// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CODES_RAND_CODE_H
#define KORVEL_CODES_RAND_CODE_H

#include <cstddef>

namespace korvel {

// Fills out[0..n) with characters drawn uniformly and independently from the code alphabet,
// 0-9, A-Z, a-z, with the kernel's generator. False when the generator fails; out is then
// wiped. RandCode is this into a string of n characters; the QR-code token draws its salt
// and filler with it.
bool rand_code(char* out, std::size_t n);

// The character of the code alphabet at raw % 62 (raw below 248), in the order above. The
// raw byte is secret, so this has no branch and reads no memory: kept out of line, so that its
// object code is the code every character takes, and can be checked as such.
__attribute__((noinline)) unsigned char code_char(unsigned raw);

// Whether the n characters at p are all of the code alphabet.
bool is_code_text(const char* p, std::size_t n);

}  // namespace korvel

#endif
