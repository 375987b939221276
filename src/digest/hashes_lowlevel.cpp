// SPDX-License-Identifier: Apache-2.0
// The digests and HMAC-SHA256 on OpenSSL's low-level hash functions, with the contexts on the
// stack. In OpenSSL 3.0 they are the one digest path that takes no process-wide lock (no
// algorithm fetch, no shared reference count), they cannot push onto the error queue, and
// every length is a size_t (EVP_MAC in OpenSSL 3.0 cuts a key of 4 GiB or more to its length
// modulo 2^32). They are deprecated there, so this file is built without
// OPENSSL_NO_DEPRECATED.
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>

#include "common/wipe.h"
#include "digest/hashes.h"
#include "digest/stack_scrub.h"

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

// One SHA-256 pass over the padded key, then n bytes at p.
bool pass(SHA256_CTX& ctx, const unsigned char* pad, const void* p, std::size_t n,
          unsigned char* out) {
  return SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kSha256BlockSize) == 1 &&
         SHA256_Update(&ctx, p, n) == 1 && SHA256_Final(out, &ctx) == 1;
}

void xor_into(unsigned char* pad, unsigned char byte) {
  for (std::size_t i = 0; i < kSha256BlockSize; ++i)
    pad[i] = static_cast<unsigned char>(pad[i] ^ byte);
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

namespace {

// HMAC as RFC 2104 defines it.
bool hmac_passes(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac) {
  // The key padded with zeros to a block, after hashing it when it is longer than one; the
  // inner pad is made from it in place, and the outer pad from the inner one.
  SecretArray<kSha256BlockSize> pad{};
  SecretArray<kSha256Size> inner;
  SHA256_CTX ctx;
  const Wipe wipe_ctx(&ctx, sizeof ctx);

  bool ok = true;
  if (key_len > kSha256BlockSize)
    ok = sha256(key, key_len, pad.data());
  else if (key_len > 0)
    std::memcpy(pad.data(), key, key_len);
  xor_into(pad.data(), 0x36);
  ok = ok && pass(ctx, pad.data(), msg, msg_len, inner.data());
  xor_into(pad.data(), 0x36 ^ 0x5c);
  ok = ok && pass(ctx, pad.data(), inner.data(), inner.size(), mac);
  if (!ok) OPENSSL_cleanse(mac, kHmacSha256Size);
  return ok;
}

// The deepest the block routines write below the frame of the function making the calls, as
// bench/mac_stack_depth measures it (OpenSSL 3.0.19 on x86-64, OPENSSL_ia32cap selecting each
// routine): 344 bytes with the SHA extensions, 1240 on the AVX2 path, 528 on SSSE3 and on
// plain x86-64 code.
constexpr std::size_t kMacStackDepth = 2048;

}  // namespace

bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac) {
  const bool ok = hmac_passes(msg, msg_len, key, key_len, mac);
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

// The three steps of one algorithm, on its context given as the union's address.
struct Steps {
  int (*init)(void* ctx);
  int (*update)(void* ctx, const void* p, std::size_t n);
  int (*final)(unsigned char* out, void* ctx);
};

template <typename Ctx, int (*kInit)(Ctx*), int (*kUpdate)(Ctx*, const void*, std::size_t),
          int (*kFinal)(unsigned char*, Ctx*)>
Steps steps() {
  return {[](void* ctx) { return kInit(static_cast<Ctx*>(ctx)); },
          [](void* ctx, const void* p, std::size_t n) { return kUpdate(static_cast<Ctx*>(ctx), p, n); },
          [](unsigned char* out, void* ctx) { return kFinal(out, static_cast<Ctx*>(ctx)); }};
}

Steps steps_of(HashKind kind) {
  return kind == HashKind::md5    ? steps<MD5_CTX, MD5_Init, MD5_Update, MD5_Final>()
         : kind == HashKind::sha1 ? steps<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>()
                                  : steps<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>();
}

}  // namespace

// The three contexts are plain structures: the stream keeps the one of its kind.
struct HashStream::State {
  explicit State(HashKind kind) : steps(steps_of(kind)) {}
  union {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
  } ctx;
  Steps steps;
};

HashStream::HashStream(HashKind kind, bool secret)
    : kind_(kind), state_(std::make_unique<State>(kind)), secret_(secret) {
  wipe();
}

HashStream::~HashStream() { wipe(); }

void HashStream::wipe() { OPENSSL_cleanse(&state_->ctx, sizeof state_->ctx); }

void HashStream::start() {
  started_ = true;
  ok_ = state_->steps.init(&state_->ctx) == 1;
}

void HashStream::update(const void* p, std::size_t n) {
  if (!started_) start();
  if (ok_) ok_ = state_->steps.update(&state_->ctx, p, n) == 1;
  if (secret_) scrub_stack_below<kMacStackDepth>();
}

bool HashStream::final_step(unsigned char* out) {
  return state_->steps.final(out, &state_->ctx) == 1;
}

bool HashStream::finish(unsigned char* out) {
  if (!started_) start();
  const bool ok = ok_ && final_step(out);
  if (secret_) scrub_stack_below<kMacStackDepth>();
  wipe();
  started_ = false;
  if (!ok) OPENSSL_cleanse(out, hash_size(kind_));
  return ok;
}

}  // namespace korvel
