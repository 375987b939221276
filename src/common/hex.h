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

// The n bytes that the 2n hex digits at text stand for, in either case, into out[0..n).
// False when any of them is not a hex digit; out may then hold part of the bytes.
bool hex_decode(const char* text, std::size_t n, unsigned char* out);

}  // namespace korvel

#endif
