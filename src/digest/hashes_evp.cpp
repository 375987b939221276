// The digests on EVP, for an OpenSSL built without the low-level hash functions. EVP may push
// onto the error queue, so each call pops back to the caller's entries.
#include <openssl/evp.h>

#include "common/error_queue.h"
#include "common/ossl_handles.h"
#include "digest/hashes.h"

namespace korvel {
namespace {

bool digest(const EVP_MD* md, std::size_t size, const void* p, std::size_t n, unsigned char* out) {
  const ErrorQueueGuard error_queue;
  MdCtx ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  return ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), p, n) == 1 && EVP_DigestFinal_ex(ctx.get(), out, &len) == 1 &&
         len == size;
}

}  // namespace

bool md5(const void* p, std::size_t n, unsigned char* out) {
  return digest(EVP_md5(), kMd5Size, p, n, out);
}

bool sha1(const void* p, std::size_t n, unsigned char* out) {
  return digest(EVP_sha1(), kSha1Size, p, n, out);
}

bool sha256(const void* p, std::size_t n, unsigned char* out) {
  return digest(EVP_sha256(), kSha256Size, p, n, out);
}

}  // namespace korvel
