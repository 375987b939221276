// SPDX-License-Identifier: Apache-2.0
// Owning handles for OpenSSL objects: every early return frees the context, so no function
// needs a clean-up block of its own. The *_free functions also cleanse the key schedules the
// contexts hold.
#ifndef KORVEL_COMMON_OSSL_HANDLES_H
#define KORVEL_COMMON_OSSL_HANDLES_H

#include <openssl/evp.h>

#include <memory>

namespace korvel {

template <typename T, void (*kFree)(T*)>
struct Deleter {
  void operator()(T* p) const { kFree(p); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC, EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

}  // namespace korvel

#endif
