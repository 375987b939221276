// SPDX-License-Identifier: Apache-2.0
// HKDF (RFC 5869), extract and expand, for the keys of the streaming format.
#ifndef KORVEL_CIPHER_HKDF_H
#define KORVEL_CIPHER_HKDF_H

#include <cstddef>

namespace korvel {

enum class StreamHash { sha1, sha256, sha512 };

// HKDF of ikm with salt and info into out[0..out_len), through OpenSSL's EVP_KDF "HKDF",
// fetched for the call. False when a step fails; out is then wiped. Pushes nothing onto the
// caller's error queue.
bool hkdf(StreamHash hash, const unsigned char* ikm, std::size_t ikm_len, const unsigned char* salt,
          std::size_t salt_len, const unsigned char* info, std::size_t info_len, unsigned char* out,
          std::size_t out_len);

}  // namespace korvel

#endif
