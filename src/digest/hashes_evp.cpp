// SPDX-License-Identifier: Apache-2.0
// The digests and HMAC-SHA256 on EVP, for an OpenSSL built without the low-level hash
// functions. EVP may push onto the error queue, so each call pops back to the caller's entries.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "common/error_queue.h"
#include "common/ossl_handles.h"
#include "common/wipe.h"
#include "digest/hashes.h"
#include "digest/stack_scrub.h"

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

namespace {

bool mac_through_evp(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                     unsigned char* mac) {
  const ErrorQueueGuard error_queue;
  // A key longer than the 64-byte block is hashed first, as HMAC prescribes, and here before
  // EVP_MAC sees it: OpenSSL 3.0 would cut a key of 4 GiB or more to its length modulo 2^32.
  SecretArray<kSha256Size> hashed_key;
  if (key_len > kSha256BlockSize) {
    if (!sha256(key, key_len, hashed_key.data())) return false;
    key = hashed_key.data();
    key_len = hashed_key.size();
  }

  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0), OSSL_PARAM_END};
  // A null key would mean "keep the previous key"; an empty key is a key of length 0.
  static constexpr unsigned char kNoKey = 0;

  Mac hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  MacCtx ctx(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
  std::size_t len = 0;
  const bool ok =
      ctx &&
      EVP_MAC_init(ctx.get(), key_len ? static_cast<const unsigned char*>(key) : &kNoKey, key_len,
                   params) == 1 &&
      EVP_MAC_update(ctx.get(), static_cast<const unsigned char*>(msg), msg_len) == 1 &&
      EVP_MAC_final(ctx.get(), mac, &len, kHmacSha256Size) == 1 && len == kHmacSha256Size;
  if (!ok) OPENSSL_cleanse(mac, kHmacSha256Size);
  return ok;
}

// The deepest the MAC's calls write below the frame of the function making them, as
// bench/mac_stack_depth measures it (OpenSSL 3.0.19 on x86-64, OPENSSL_ia32cap selecting each
// block routine): 1016 bytes with the SHA extensions, on SSSE3 and on plain x86-64 code, 2264
// on the AVX2 path. HMAC_Final leaves the inner digest in its frame whatever the routine.
constexpr std::size_t kMacStackDepth = 4096;

}  // namespace

bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac) {
  const bool ok = mac_through_evp(msg, msg_len, key, key_len, mac);
  scrub_stack_below<kMacStackDepth>();
  return ok;
}

bool sha256_secret(const void* p, std::size_t n, unsigned char* out) {
  const bool ok = sha256(p, n, out);
  scrub_stack_below<kMacStackDepth>();
  return ok;
}

}  // namespace korvel

namespace korvel {
namespace {

const EVP_MD* md_of(HashKind kind) {
  return kind == HashKind::md5 ? EVP_md5() : kind == HashKind::sha1 ? EVP_sha1() : EVP_sha256();
}

}  // namespace

// A context that cannot be made is made again at the next start.
struct HashStream::State {
  MdCtx ctx;
};

HashStream::HashStream(HashKind kind, bool secret)
    : kind_(kind), state_(std::make_unique<State>()), secret_(secret) {}

HashStream::~HashStream() = default;  // EVP_MD_CTX_free cleanses the context

void HashStream::start() {
  const ErrorQueueGuard error_queue;
  started_ = true;
  if (!state_->ctx) state_->ctx.reset(EVP_MD_CTX_new());
  ok_ = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), md_of(kind_), nullptr) == 1;
}

void HashStream::update(const void* p, std::size_t n) {
  if (!started_) start();
  if (!ok_) return;
  const ErrorQueueGuard error_queue;
  ok_ = EVP_DigestUpdate(state_->ctx.get(), p, n) == 1;
  if (secret_) scrub_stack_below<kMacStackDepth>();
}

// The final step cleanses the digest's state inside the context; a failed stream is reset.
bool HashStream::finish(unsigned char* out) {
  if (!started_) start();
  const ErrorQueueGuard error_queue;
  unsigned int len = 0;
  const bool ok =
      ok_ && EVP_DigestFinal_ex(state_->ctx.get(), out, &len) == 1 && len == hash_size(kind_);
  if (secret_) scrub_stack_below<kMacStackDepth>();
  if (!ok) EVP_MD_CTX_reset(state_->ctx.get());  // a null context is left as it is
  started_ = false;
  if (!ok) OPENSSL_cleanse(out, hash_size(kind_));
  return ok;
}

}  // namespace korvel
