// The digests on OpenSSL's low-level hash functions, with the context on the stack. In
// OpenSSL 3.0 they are the one digest path that takes no process-wide lock (no algorithm
// fetch, no shared reference count), and they cannot push onto the error queue. They are
// deprecated there, so this file is built without OPENSSL_NO_DEPRECATED.
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "digest/hashes.h"

namespace korvel {
namespace {

template <typename Ctx, int (*kInit)(Ctx*), int (*kUpdate)(Ctx*, const void*, std::size_t),
          int (*kFinal)(unsigned char*, Ctx*)>
bool digest(const void* p, std::size_t n, unsigned char* out) {
  Ctx ctx;
  const bool ok = kInit(&ctx) == 1 && kUpdate(&ctx, p, n) == 1 && kFinal(out, &ctx) == 1;
  // The context holds the input's last partial block.
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return ok;
}

}  // namespace

bool md5(const void* p, std::size_t n, unsigned char* out) {
  return digest<MD5_CTX, MD5_Init, MD5_Update, MD5_Final>(p, n, out);
}

bool sha1(const void* p, std::size_t n, unsigned char* out) {
  return digest<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>(p, n, out);
}

bool sha256(const void* p, std::size_t n, unsigned char* out) {
  return digest<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>(p, n, out);
}

}  // namespace korvel
