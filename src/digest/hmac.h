#ifndef KORVEL_DIGEST_HMAC_H
#define KORVEL_DIGEST_HMAC_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kHmacSha256Size = 32;

// HMAC-SHA256 of msg under key into mac (32 bytes). False when a step fails; mac then holds
// nothing of value.
bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac);

}  // namespace korvel

#endif
