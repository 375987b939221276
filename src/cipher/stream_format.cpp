// SPDX-License-Identifier: Apache-2.0
// The AES-GCM-HKDF streaming format: header = its length || salt || nonce prefix; the key
// is HKDF(ikm, salt, info = associated data); segment i is AES-GCM with the nonce
// prefix || i (4 bytes, big-endian) || 1 for the last segment, 0 for the others, with no
// associated data, its tag after its ciphertext.
#include "cipher/stream_format.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

#include "common/error_queue.h"
#include "common/random_bytes.h"
#include "common/wipe.h"

namespace korvel {
namespace {

using Cipher = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER, EVP_CIPHER_free>>;

constexpr std::size_t kNonceSize = 12;

}  // namespace

bool segment_fits(const StreamFormat& format, std::uint64_t i, bool last, std::size_t plain) {
  if (i >= kStreamMaxSegments) return false;
  const std::size_t full = format.plain_size(i);
  return last ? plain <= full : plain == full;
}

void StreamKey::clear() {
  ctx_.reset();  // EVP_CIPHER_CTX_free wipes the key schedule
  OPENSSL_cleanse(prefix_, sizeof prefix_);
}

bool StreamKey::derive(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
                       const unsigned char* aad, std::size_t aad_len, const unsigned char* salt,
                       const unsigned char* prefix) {
  clear();
  unsigned char key[kStreamMaxKeySize];
  const Wipe wipe_key(key, sizeof key);
  if (!format.valid() ||
      !hkdf(format.hash, ikm, ikm_len, salt, format.key_size, aad, aad_len, key, format.key_size))
    return false;
  ErrorQueueGuard error_queue;
  const Cipher cipher(
      EVP_CIPHER_fetch(nullptr, format.key_size == 16 ? "AES-128-GCM" : "AES-256-GCM", nullptr));
  ctx_.reset(cipher ? EVP_CIPHER_CTX_new() : nullptr);
  if (!ctx_ || EVP_CipherInit_ex2(ctx_.get(), cipher.get(), key, nullptr, 1, nullptr) != 1) {
    ctx_.reset();
    return false;
  }
  error_queue.calls_succeeded();
  format_ = format;
  std::memcpy(prefix_, prefix, kStreamPrefixSize);
  return true;
}

bool StreamKey::begin(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
                      const unsigned char* aad, std::size_t aad_len, const unsigned char* salt,
                      const unsigned char* prefix, unsigned char* header) {
  if (!derive(format, ikm, ikm_len, aad, aad_len, salt, prefix)) return false;
  header[0] = static_cast<unsigned char>(format.header_size());
  std::memcpy(header + 1, salt, format.key_size);
  std::memcpy(header + 1 + format.key_size, prefix, kStreamPrefixSize);
  return true;
}

bool StreamKey::begin_fresh(const StreamFormat& format, const unsigned char* ikm,
                            std::size_t ikm_len, const unsigned char* aad, std::size_t aad_len,
                            unsigned char* header) {
  // The salt and the prefix are not secret: they go into the header as they are.
  unsigned char fresh[kStreamMaxKeySize + kStreamPrefixSize];
  const std::size_t salt_size = format.valid() ? format.key_size : 0;
  if (!random_bytes(fresh, salt_size + kStreamPrefixSize)) {
    clear();
    return false;
  }
  return begin(format, ikm, ikm_len, aad, aad_len, fresh, fresh + salt_size, header);
}

bool StreamKey::resume(const StreamFormat& format, const unsigned char* ikm, std::size_t ikm_len,
                       const unsigned char* aad, std::size_t aad_len, const unsigned char* header) {
  if (header[0] != format.header_size()) {
    clear();
    return false;
  }
  return derive(format, ikm, ikm_len, aad, aad_len, header + 1, header + 1 + format.key_size);
}

void StreamKey::nonce_of(std::uint64_t i, bool last, unsigned char* nonce) const {
  std::memcpy(nonce, prefix_, kStreamPrefixSize);
  for (std::size_t b = 0; b < 4; ++b)
    nonce[kStreamPrefixSize + b] = static_cast<unsigned char>(i >> (8 * (3 - b)));
  nonce[kNonceSize - 1] = last ? 1 : 0;
}

bool StreamKey::seal(std::uint64_t i, bool last, const unsigned char* a, std::size_t na,
                     const unsigned char* b, std::size_t nb, unsigned char* out) {
  if (!ctx_) return false;
  ErrorQueueGuard error_queue;
  unsigned char nonce[kNonceSize];
  nonce_of(i, last, nonce);
  EVP_CIPHER_CTX* ctx = ctx_.get();
  const std::size_t n = na + nb;
  // A counter mode: each update writes what it reads, the final step nothing but the tag.
  int len = 0;
  OSSL_PARAM tag[2] = {OSSL_PARAM_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, out + n, kStreamTagSize),
                       OSSL_PARAM_END};
  const bool ok =
      EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce, 1, nullptr) == 1 &&
      (na == 0 || EVP_EncryptUpdate(ctx, out, &len, a, static_cast<int>(na)) == 1) &&
      (nb == 0 || EVP_EncryptUpdate(ctx, out + na, &len, b, static_cast<int>(nb)) == 1) &&
      EVP_EncryptFinal_ex(ctx, out + n, &len) == 1 && EVP_CIPHER_CTX_get_params(ctx, tag) == 1;
  if (ok) {
    error_queue.calls_succeeded();
    return true;
  }
  clear();
  OPENSSL_cleanse(out, n + kStreamTagSize);
  return false;
}

// The plaintext is decrypted into out while the tag is computed and wiped there when the tag
// does not match, so nothing of a segment that fails its check is released.
bool StreamKey::open(std::uint64_t i, bool last, const unsigned char* a, std::size_t na,
                     const unsigned char* b, std::size_t nb, unsigned char* out) {
  const std::size_t n = na + nb;
  if (!ctx_ || n < kStreamTagSize) return false;
  ErrorQueueGuard error_queue;
  const std::size_t plain = n - kStreamTagSize;
  const std::size_t plain_a = std::min(na, plain);  // the ciphertext in each part
  const std::size_t plain_b = plain - plain_a;
  unsigned char nonce[kNonceSize];
  nonce_of(i, last, nonce);
  // The tag, gathered from where the parts put it; OpenSSL's parameter takes a pointer it
  // may write through, so it is a copy in any case.
  unsigned char expected[kStreamTagSize];
  for (std::size_t k = 0; k < kStreamTagSize; ++k)
    expected[k] = plain + k < na ? a[plain + k] : b[plain + k - na];
  OSSL_PARAM tag[2] = {
      OSSL_PARAM_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, expected, kStreamTagSize),
      OSSL_PARAM_END};
  unsigned char none = 0;  // somewhere for an empty segment's final step to write
  unsigned char* to = plain > 0 ? out : &none;
  EVP_CIPHER_CTX* ctx = ctx_.get();
  int len = 0;
  const bool stepped =
      EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce, 0, tag) == 1 &&
      (plain_a == 0 || EVP_DecryptUpdate(ctx, to, &len, a, static_cast<int>(plain_a)) == 1) &&
      (plain_b == 0 ||
       EVP_DecryptUpdate(ctx, to + plain_a, &len, b, static_cast<int>(plain_b)) == 1);
  // A wrong tag is the expected refusal and leaves the context sound for the next segment;
  // only a step that failed before it drops the context.
  const bool ok = stepped && EVP_DecryptFinal_ex(ctx, to + plain, &len) == 1;
  if (ok) {
    error_queue.calls_succeeded();
    return true;
  }
  if (!stepped) clear();
  if (plain > 0) OPENSSL_cleanse(out, plain);
  return false;
}

}  // namespace korvel
