// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CIPHER_AES256_BUFFER_H
#define KORVEL_CIPHER_AES256_BUFFER_H

#include "common/ossl_handles.h"

namespace korvel {

// Aes256Encrypt and AES256Decrypt through the AES-256 context in slot (cbc.h says how a slot
// is used): the free functions pass a slot of their own, CipherSession the one it keeps.
int buffer_encrypt(CipherCtx& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut);
int buffer_decrypt(CipherCtx& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut);

}  // namespace korvel

#endif
