// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM sealed box: nonce || ciphertext || tag.
#ifndef KORVEL_CIPHER_GCM_H
#define KORVEL_CIPHER_GCM_H

#include <openssl/crypto.h>

#include "common/ossl_handles.h"

namespace korvel {

class RandomPool;

constexpr int kGcmKeySize = 32;
constexpr int kGcmNonceSize = 12;
constexpr int kGcmTagSize = 16;
constexpr int kGcmOverhead = kGcmNonceSize + kGcmTagSize;

// A context for one direction of AES-256-GCM. A free function passes a slot of its own, which
// ends with the call; a CipherSession passes the one it keeps, with keep_key set: the slot
// then remembers the key its context is keyed with, and a call under the same key sets only
// the nonce, which keeps the AES key schedule and the GHASH key (the costly part of keying
// GCM). A failed call empties the slot, so nothing it left reaches a later call.
struct GcmSlot {
  GcmSlot() = default;
  explicit GcmSlot(bool keep) : keep_key(keep) {}
  ~GcmSlot() { OPENSSL_cleanse(key, sizeof key); }
  GcmSlot(const GcmSlot&) = delete;
  GcmSlot& operator=(const GcmSlot&) = delete;

  void clear() {
    ctx.reset();
    OPENSSL_cleanse(key, sizeof key);
    keyed = false;
  }

  CipherCtx ctx;
  bool keep_key = false;
  bool keyed = false;  // key holds the key ctx is keyed with
  unsigned char key[kGcmKeySize] = {};
};

// Seals the n bytes at in with the aad_len bytes of associated data at aad under key and the
// 12-byte nonce into out: the nonce, n bytes of ciphertext and the 16-byte tag, n + 28 bytes.
// nonce may be out itself (it is read before anything is written). Returns n + 28, or -1 with
// the n + 28 bytes of out wiped. Arguments are checked by the callers.
int gcm_seal(GcmSlot& slot, const unsigned char* nonce, const unsigned char* in, int n,
             const unsigned char* aad, int aad_len, const unsigned char* key, unsigned char* out);

// Aes256GcmSeal and Aes256GcmOpen through slot, arguments checked as the header says. Seal
// draws the nonce from nonces, or straight from the kernel's generator when that is null.
int gcm_seal_fresh(GcmSlot& slot, RandomPool* nonces, const unsigned char* pData, int iDataLen,
                   const unsigned char* pAad, int iAadLen, const unsigned char* pKey,
                   unsigned char* pOut);
int gcm_open(GcmSlot& slot, const unsigned char* pData, int iDataLen, const unsigned char* pAad,
             int iAadLen, const unsigned char* pKey, unsigned char* pOut);

}  // namespace korvel

#endif
