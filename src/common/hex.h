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

}  // namespace korvel

#endif
