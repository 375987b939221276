// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CODES_RANDOM_BYTES_H
#define KORVEL_CODES_RANDOM_BYTES_H

#include <cstddef>

namespace korvel {

// Fills out[0..n) from the kernel's generator: getrandom(2); where that call is missing
// (ENOSYS) or forbidden (EPERM, as a seccomp filter answers), /dev/urandom read directly;
// where that cannot be opened or is not a character device, OpenSSL's RAND_bytes. Keeps
// nothing open or stored between calls. False on any other failure; out may then hold part
// of a draw.
bool random_bytes(unsigned char* out, std::size_t n);

}  // namespace korvel

#endif
