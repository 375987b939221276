// SPDX-License-Identifier: Apache-2.0
// The AES-256-GCM sealed box: nonce || ciphertext || tag.
#ifndef KORVEL_CIPHER_GCM_H
#define KORVEL_CIPHER_GCM_H

#include <KorvelSecurity.h>

#include "cipher/cipher_slot.h"

namespace korvel {

constexpr int kGcmNonceSize = static_cast<int>(KorvelSecurity::kGcmNonceBytes);
constexpr int kGcmOverhead = static_cast<int>(KorvelSecurity::kGcmBoxOverheadBytes);

// The box's calls go through a slot of one direction (cipher/cipher_slot.h): under the key the
// slot holds, only the nonce is set, which keeps the AES key schedule and the GHASH key, the
// costly part of keying GCM. A failed call drops the slot, so nothing it left reaches a later
// call.

// Whether Aes256GcmSeal takes these arguments, as the header says: checked before its caller
// draws the nonce into pOut.
bool gcm_seal_args_ok(const unsigned char* pData, int iDataLen, const unsigned char* pAad,
                      int iAadLen, const unsigned char* pKey, const unsigned char* pOut);

// Seals the n bytes at in with the aad_len bytes of associated data at aad under key into
// out, under the 12-byte nonce its caller drew into out[0, 12) (the free function from the
// kernel's generator, a session from its pool); drawn says whether that draw succeeded. Writes
// the nonce, n bytes of ciphertext and the 16-byte tag, n + 28 bytes, and returns n + 28, or
// -1 with the nonce wiped after a failed draw, the n + 28 bytes of out after a failing
// OpenSSL call. Arguments are checked by gcm_seal_args_ok.
int gcm_seal(CipherSlot& slot, bool drawn, const unsigned char* in, int n, const unsigned char* aad,
             int aad_len, const unsigned char* key, unsigned char* out);

// Aes256GcmOpen through slot, arguments checked as the header says.
int gcm_open(CipherSlot& slot, const unsigned char* pData, int iDataLen, const unsigned char* pAad,
             int iAadLen, const unsigned char* pKey, unsigned char* pOut);

}  // namespace korvel

#endif
