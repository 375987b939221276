// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CIPHER_AES256_BUFFER_H
#define KORVEL_CIPHER_AES256_BUFFER_H

#include "cipher/cbc.h"

namespace korvel {

// Aes256Encrypt and AES256Decrypt through slot (cipher/cipher_slot.h), one per direction: the free
// functions pass a slot of their own, which holds no key, CipherSession the ones it keeps.
int buffer_encrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut);
int buffer_decrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut);

}  // namespace korvel

#endif
