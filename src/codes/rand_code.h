#ifndef KORVEL_CODES_RAND_H
#define KORVEL_CODES_RAND_H

#include <cstddef>

namespace korvel {

// The room rand_code needs for n characters: n and a margin for the rejected draws.
constexpr std::size_t rand_code_room(std::size_t n) { return n + n / 16 + 8; }

// Fills out[0..n) with characters drawn uniformly from 0-9, A-Z, a-z by OpenSSL's
// cryptographic generator; out must hold rand_code_room(n) bytes, and the ones past n are
// wiped. False when the generator fails; out is then wiped whole.
bool rand_code(char* out, std::size_t n);

}  // namespace korvel

#endif
