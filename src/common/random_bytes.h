// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_COMMON_RANDOM_BYTES_H
#define KORVEL_COMMON_RANDOM_BYTES_H

#include <cstddef>

namespace korvel {

// Fills out[0..n) from the kernel's generator: getrandom(2); where that call is missing
// (ENOSYS) or forbidden (EPERM, or no bytes at all, as seccomp filters answer),
// /dev/urandom read directly; where that cannot be opened or is not the kernel's generator
// device (1,9 or 1,8), OpenSSL's RAND_bytes. Keeps nothing open or stored between calls.
// False on any other failure, and after 100 interruptions in a row; out may then hold part
// of a draw.
bool random_bytes(unsigned char* out, std::size_t n);

}  // namespace korvel

#endif
