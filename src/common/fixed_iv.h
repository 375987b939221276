// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_COMMON_FIXED_IV_H
#define KORVEL_COMMON_FIXED_IV_H

#include <KorvelSecurity.h>

namespace korvel {

// The IV of the text cipher and of the QR-code token. It is part of both ciphertext formats:
// every stored text and issued token was made with it, so it can never change. The 17th byte
// is the terminating zero; the ciphers read the first 16.
inline constexpr unsigned char kFixedIv[KorvelSecurity::kAesBlockBytes + 1] = "7F3A9C04E1B65D28";

}  // namespace korvel

#endif
