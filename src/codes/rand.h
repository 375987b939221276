#ifndef KORVEL_CODES_RAND_H
#define KORVEL_CODES_RAND_H

#include <cstddef>

namespace korvel {

// Fills out[0..n) with characters drawn uniformly and independently from 0-9, A-Z, a-z with
// random_bytes. False when the generator fails; out is then wiped.
bool rand_code(char* out, std::size_t n);

}  // namespace korvel

#endif
