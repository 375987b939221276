// SPDX-License-Identifier: Apache-2.0
// The floor's hashes and MAC on OpenSSL's low-level interfaces (MD5_*, SHA1_*, SHA256_*),
// contexts on the stack. In OpenSSL 3.0 the EVP path takes the method store's lock for its
// implicit fetch and writes the algorithm object's shared reference count for every context
// made and freed, so it does not scale across threads; these interfaces touch nothing shared
// and are the fastest stateless way to hash. They are deprecated in 3.0 (present in every 3.x
// release), and OPENSSL_NO_DEPRECATED hides them, so this file alone is compiled without it
// (bench/CMakeLists.txt), with OPENSSL_SUPPRESS_DEPRECATED for the warnings.
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>

#include "floor.h"

namespace openssl_floor {

// The context holds the input's last partial block, which may be secret: it is wiped.
template <class Ctx>
bool wiped(Ctx& ctx, bool ok) {
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return ok;
}

bool md5(const void* p, std::size_t n, unsigned char (&digest)[16]) {
  MD5_CTX ctx;
  return wiped(ctx,
               MD5_Init(&ctx) == 1 && MD5_Update(&ctx, p, n) == 1 && MD5_Final(digest, &ctx) == 1);
}

bool sha1(const void* p, std::size_t n, unsigned char (&digest)[20]) {
  SHA_CTX ctx;
  return wiped(
      ctx, SHA1_Init(&ctx) == 1 && SHA1_Update(&ctx, p, n) == 1 && SHA1_Final(digest, &ctx) == 1);
}

bool sha256(const void* p, std::size_t n, unsigned char (&digest)[32]) {
  SHA256_CTX ctx;
  return wiped(ctx, SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, p, n) == 1 &&
                        SHA256_Final(digest, &ctx) == 1);
}

// H(K ^ opad, H(K ^ ipad, msg)), with K the key zero-padded to the 64-byte block, or its
// digest when it is longer than the block.
bool hmac_sha256(const void* key, std::size_t key_len, const void* msg, std::size_t msg_len,
                 unsigned char (&mac)[32]) {
  constexpr std::size_t kBlock = SHA256_CBLOCK;
  unsigned char pad[kBlock] = {};
  SHA256_CTX ctx;
  unsigned char inner[SHA256_DIGEST_LENGTH];
  bool ok = true;
  if (key_len > kBlock) {
    ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, key, key_len) == 1 &&
         SHA256_Final(pad, &ctx) == 1;
  } else if (key_len > 0) {
    std::memcpy(pad, key, key_len);
  }
  for (unsigned char& b : pad) b ^= 0x36;
  ok = ok && SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kBlock) == 1 &&
       SHA256_Update(&ctx, msg, msg_len) == 1 && SHA256_Final(inner, &ctx) == 1;
  for (unsigned char& b : pad) b ^= 0x36 ^ 0x5c;
  ok = ok && SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kBlock) == 1 &&
       SHA256_Update(&ctx, inner, sizeof inner) == 1 && SHA256_Final(mac, &ctx) == 1;
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(&ctx, sizeof ctx);
  OPENSSL_cleanse(inner, sizeof inner);
  if (!ok) OPENSSL_cleanse(mac, sizeof mac);
  return ok;
}

}  // namespace openssl_floor
