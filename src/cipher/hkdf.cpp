// SPDX-License-Identifier: Apache-2.0
#include "cipher/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "common/error_queue.h"
#include "common/ossl_handles.h"

namespace korvel {
namespace {

using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

// Returns string literals, so the pointer placed in the parameter array stays valid through the
// derivation. SHA-256 shares its return with a value outside the enum, so the result is never
// null.
const char* digest_name(StreamHash hash) {
  switch (hash) {
    case StreamHash::sha1:
      return "SHA1";
    case StreamHash::sha512:
      return "SHA512";
    case StreamHash::sha256:
      break;
  }
  return "SHA256";
}

}  // namespace

bool hkdf(StreamHash hash, const unsigned char* ikm, std::size_t ikm_len, const unsigned char* salt,
          std::size_t salt_len, const unsigned char* info, std::size_t info_len, unsigned char* out,
          std::size_t out_len) {
  // Set up before the fetch, so that errors pushed by a failed fetch or context allocation are
  // covered too.
  ErrorQueueGuard error_queue;
  const Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  // A failed fetch gives a null context here, and the one test before the derivation catches both
  // failures.
  const KdfCtx ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  // OpenSSL reads the parameters' bytes without writing them; its interface takes them as
  // void* all the same.
  OSSL_PARAM params[5];
  // p marks the next free entry: with info the end marker lands in params[4], without it in
  // params[3].
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                          const_cast<char*>(digest_name(hash)), 0);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(ikm),
                                           ikm_len);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt),
                                           salt_len);
  // Empty associated data is an empty info, which is the same as none.
  if (info_len > 0)
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(info),
                                             info_len);
  *p = OSSL_PARAM_construct_end();
  // No mode parameter is given, so OpenSSL runs its default, extract then expand. Expand yields at
  // most 255 digests, 8160 bytes for SHA-256; a larger out_len fails here.
  if (ctx && EVP_KDF_derive(ctx.get(), out, out_len, params) == 1) {
    error_queue.calls_succeeded();
    return true;
  }
  OPENSSL_cleanse(out, out_len);
  return false;
}

}  // namespace korvel
