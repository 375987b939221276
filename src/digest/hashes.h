// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_DIGEST_HASHES_H
#define KORVEL_DIGEST_HASHES_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kMd5Size = 16;
constexpr std::size_t kSha1Size = 20;
constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kSha256BlockSize = 64;  // the block HMAC pads its key to
constexpr std::size_t kHmacSha256Size = 32;

// Each of these is defined twice, and a build compiles one of the two files:
// hashes_lowlevel.cpp on OpenSSL's MD5_*, SHA1_* and SHA256_* functions, which take no lock,
// and hashes_evp.cpp on EVP, for an OpenSSL built without them.

// The digest of the n bytes at p (p may be null when n is 0) into out, which holds the
// digest's size. False when a step fails; out then holds nothing of value.
bool md5(const void* p, std::size_t n, unsigned char* out);
bool sha1(const void* p, std::size_t n, unsigned char* out);
bool sha256(const void* p, std::size_t n, unsigned char* out);

// HMAC-SHA256 of msg under key into mac (32 bytes); msg and key may be null when their length
// is 0. False when a step fails; mac is then wiped. Every key-derived buffer of the
// computation is wiped before it returns, and so is the stack OpenSSL's calls ran on
// (digest/stack_scrub.h).
bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac);

}  // namespace korvel

#endif
