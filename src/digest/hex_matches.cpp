// SPDX-License-Identifier: Apache-2.0
#include "digest/hex_matches.h"

#include <openssl/crypto.h>

#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hashes.h"

namespace korvel {

bool hex_matches(const unsigned char* digest, std::size_t n, const std::string& text) {
  // The caller must keep n within these 32 bytes; an MD5 digest fills 16 of them, SHA-1 20, and
  // only the first n are compared.
  SecretArray<kSha256Size> given;  // the longest digest
  if (text.size() != 2 * n || !hex_decode(text.data(), n, given.data())) return false;
  return CRYPTO_memcmp(given.data(), digest, n) == 0;
}

}  // namespace korvel
