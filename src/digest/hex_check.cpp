// SPDX-License-Identifier: Apache-2.0
#include "digest/hex_check.h"

#include <openssl/crypto.h>

#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hashes.h"

namespace korvel {

bool hex_matches(const unsigned char* digest, std::size_t n, const std::string& text) {
  unsigned char given[kSha256Size];  // the longest digest
  const Wipe wipe_given(given, sizeof given);
  // The length test has to come first: hex_decode is told only n, not how long text is, so a
  // shorter string could be read past its end.
  if (text.size() != 2 * n || !hex_decode(text.data(), n, given)) return false;
  return CRYPTO_memcmp(given, digest, n) == 0;
}

}  // namespace korvel
