// HMAC-SHA256 as RFC 2104 defines it, on OpenSSL's low-level SHA256_* functions: no lock, no
// error queue, every length a size_t (EVP_MAC in OpenSSL 3.0 cuts a key of 4 GiB or more to
// its length modulo 2^32). Deprecated in OpenSSL 3.0, hence built without
// OPENSSL_NO_DEPRECATED.
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

#include "common/wipe.h"
#include "digest/hashes.h"
#include "digest/hmac_sha256.h"

namespace korvel {
namespace {

// The key XORed with the pad byte, then n bytes at p, through one SHA-256 pass.
bool pass(SHA256_CTX& ctx, const unsigned char* block_key, unsigned char pad_byte,
          unsigned char* pad, const void* p, std::size_t n, unsigned char* out) {
  for (std::size_t i = 0; i < kSha256BlockSize; ++i)
    pad[i] = static_cast<unsigned char>(block_key[i] ^ pad_byte);
  return SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kSha256BlockSize) == 1 &&
         SHA256_Update(&ctx, p, n) == 1 && SHA256_Final(out, &ctx) == 1;
}

}  // namespace

bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac) {
  // The key padded with zeros to a block, after hashing it when it is longer than one.
  unsigned char block_key[kSha256BlockSize] = {};
  unsigned char pad[kSha256BlockSize];
  unsigned char inner[kSha256Size];
  SHA256_CTX ctx;
  const Wipe wipe_block_key(block_key, sizeof block_key);
  const Wipe wipe_pad(pad, sizeof pad);
  const Wipe wipe_inner(inner, sizeof inner);
  const Wipe wipe_ctx(&ctx, sizeof ctx);

  bool ok = true;
  if (key_len > kSha256BlockSize)
    ok = sha256(key, key_len, block_key);
  else if (key_len > 0)
    std::memcpy(block_key, key, key_len);
  ok = ok && pass(ctx, block_key, 0x36, pad, msg, msg_len, inner) &&
       pass(ctx, block_key, 0x5c, pad, inner, sizeof inner, mac);
  if (!ok) OPENSSL_cleanse(mac, kHmacSha256Size);
  return ok;
}

}  // namespace korvel
