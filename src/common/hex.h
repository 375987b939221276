// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_COMMON_HEX_H
#define KORVEL_COMMON_HEX_H

#include <cstddef>
#include <string>

namespace korvel {

// Two digits per byte, high nibble first, no separators.
std::string hex_upper(const unsigned char* p, std::size_t n);
std::string hex_lower(const unsigned char* p, std::size_t n);

// The lower-case digits of n bytes into out[0..2n), for secrets that must stay in a buffer
// the caller wipes.
void hex_lower_into(char* out, const unsigned char* p, std::size_t n);

// The two digits of byte, the high nibble's in bits 8-15 and the low one's in bits 0-7, with
// gap added to a nibble past 9 to reach its letter (39 for lower case, 7 for upper). Its own
// function, so that its object code can be checked for branches and loads on the byte.
__attribute__((noinline)) unsigned hex_digits(unsigned byte, unsigned gap);

// The n bytes that the 2n hex digits at text stand for, in either case, into out[0..n).
// False when any of them is not a hex digit; out may then hold part of the bytes.
bool hex_decode(const char* text, std::size_t n, unsigned char* out);

}  // namespace korvel

#endif
