// SPDX-License-Identifier: Apache-2.0
// Checking a digest or MAC given as hex text.
#ifndef KORVEL_DIGEST_HEX_CHECK_H
#define KORVEL_DIGEST_HEX_CHECK_H

#include <cstddef>
#include <string>

namespace korvel {

// True only when text is the 2n hex digits, of either case, of the n bytes at digest (n at
// most 32). The bytes are compared with CRYPTO_memcmp once the text is decoded, so the time
// does not depend on where they differ; text of another length, or with a character that is
// not a hex digit, is refused before that.
bool hex_matches(const unsigned char* digest, std::size_t n, const std::string& text);

}  // namespace korvel

#endif
