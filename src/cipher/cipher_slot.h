// SPDX-License-Identifier: Apache-2.0
// A cipher context that a caller may keep between calls, with the key it was keyed with, for
// the CBC passes (cipher/cbc.h) and the sealed box (cipher/gcm.h) alike.
#ifndef KORVEL_CIPHER_CIPHER_SLOT_H
#define KORVEL_CIPHER_CIPHER_SLOT_H

#include <KorvelSecurity.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstddef>
#include <cstring>

#include "common/constant_time.h"
#include "common/ossl_handles.h"

namespace korvel {

// A free function passes a slot of its own, which keeps no key and ends with the call: each
// call makes and keys its context afresh. A CipherSession passes the ones it keeps, with
// keep_key set: the slot then holds a copy of the key its context is keyed with, and a call
// under that key again skips the re-key, the costly part of a short message. Whether a call's
// key is the held one is decided in constant time (same_words) against the copy, which adds
// no exposure: the schedule beside it begins with the key itself. That decision is the one a
// call's time shows.
//
// A failing OpenSSL call may leave the context in any state, so the caller drops it, key and
// context, and the next call makes a new one. A context of OpenSSL's built-in default
// provider, once keyed, has passes that cannot fail: its CBC and GCM steps fail only on a
// context without a key or IV, a length past the mode's limits or an output too small for
// the input, none of which a pass under the held key gives it. A call under the held key of
// such a slot needs no error-queue mark (pass_may_fail); any other provider's steps may fail
// and push errors, and get the mark. The held key, and the chaining value beside it,
// are wiped when the slot is re-keyed with another key, forgets its key, or is destroyed; the
// context's destruction cleanses the schedule.
struct CipherSlot {
  explicit CipherSlot(bool keep = false) : keep_key(keep) {}
  ~CipherSlot() { forget(); }
  CipherSlot(const CipherSlot&) = delete;
  CipherSlot& operator=(const CipherSlot&) = delete;

  // Whether the context is keyed with the n bytes at k.
  bool holds(const unsigned char* k, std::size_t n) const { return keyed && same_words(key, k, n); }

  // After the context was keyed in full with the n bytes at k: a slot that keeps its key
  // copies them.
  void keyed_with(const unsigned char* k, std::size_t n) {
    if (!keep_key) return;
    std::memcpy(key, k, n);
    keyed = true;
    const OSSL_PROVIDER* provider = EVP_CIPHER_get0_provider(EVP_CIPHER_CTX_get0_cipher(ctx.get()));
    const char* name = provider != nullptr ? OSSL_PROVIDER_get0_name(provider) : nullptr;
    pass_may_fail = name == nullptr || std::strcmp(name, "default") != 0;
  }

  // Wipes the held key and chaining value; the context stays, to be re-keyed in full.
  void forget() {
    if (!keyed) return;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(chain, sizeof chain);
    keyed = false;
  }

  // After a failing OpenSSL call: the context goes with the key.
  void drop() {
    ctx.reset();
    forget();
  }

  CipherCtx ctx;
  const bool keep_key;
  // key holds the key ctx is keyed with (and chain, for CBC, its value)
  bool keyed = false;
  bool pass_may_fail = true;  // a call under the held key may fail in OpenSSL
  unsigned char key[KorvelSecurity::kAes256KeyBytes];  // the first bytes of the cipher's length
  // CBC's chaining value: the last ciphertext block the context made or read.
  unsigned char chain[KorvelSecurity::kAesBlockBytes];
};

}  // namespace korvel

#endif
