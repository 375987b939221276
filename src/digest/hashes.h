#ifndef KORVEL_DIGEST_HASHES_H
#define KORVEL_DIGEST_HASHES_H

#include <cstddef>

namespace korvel {

constexpr std::size_t kMd5Size = 16;
constexpr std::size_t kSha1Size = 20;
constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kSha256BlockSize = 64;  // the block HMAC pads its key to

// The digest of the n bytes at p (p may be null when n is 0) into out, which holds the
// digest's size. False when a step fails; out then holds nothing of value.
// Two builds define these: hashes_lowlevel.cpp on OpenSSL's MD5_*, SHA1_* and SHA256_*
// functions, which take no lock, and hashes_evp.cpp on EVP for an OpenSSL built without them.
bool md5(const void* p, std::size_t n, unsigned char* out);
bool sha1(const void* p, std::size_t n, unsigned char* out);
bool sha256(const void* p, std::size_t n, unsigned char* out);

}  // namespace korvel

#endif
