#ifndef KORVEL_DIGEST_HMAC_SHA256_H
#define KORVEL_DIGEST_HMAC_SHA256_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kHmacSha256Size = 32;

// HMAC-SHA256 of msg under key into mac (32 bytes); msg and key may be null when their length
// is 0. False when a step fails; mac is then wiped. Every key-derived buffer of the
// computation is wiped before it returns.
// Two builds define it: hmac_sha256_lowlevel.cpp on SHA256_*, which takes no lock, and
// hmac_sha256_evp.cpp on EVP_MAC for an OpenSSL built without the low-level functions.
// HmacSHA256Encrypt (hmac_sha256.cpp) renders it as text.
bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac);

}  // namespace korvel

#endif
