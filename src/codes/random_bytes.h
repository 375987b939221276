#ifndef KORVEL_CODES_RANDOM_BYTES_H
#define KORVEL_CODES_RANDOM_BYTES_H

#include <cstddef>

namespace korvel {

// Fills out[0..n) from the kernel's generator, getrandom(2), which scales across threads as
// OpenSSL 3.0's generator does not. Where getrandom is missing (ENOSYS) or refused by a
// seccomp filter (EPERM), the rest of the call comes from OpenSSL's RAND_bytes. Keeps nothing
// between calls. False on any other failure; out may then hold part of a draw.
bool random_bytes(unsigned char* out, std::size_t n);

}  // namespace korvel

#endif
