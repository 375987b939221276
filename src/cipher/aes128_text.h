// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CIPHER_AES128_TEXT_H
#define KORVEL_CIPHER_AES128_TEXT_H

#include <string>

#include "cipher/cbc.h"

namespace korvel {

// AesEncrypt and AesDecrypt through slot (cipher/cipher_slot.h), one per direction: the free
// functions pass a slot of their own, which holds no key, CipherSession the ones it keeps.
std::string text_encrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                         const unsigned char* pKey);
int text_decrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                 const unsigned char* pKey, unsigned char* pOut, int* pOutLen);

}  // namespace korvel

#endif
