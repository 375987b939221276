// SPDX-License-Identifier: Apache-2.0
#ifndef KORVEL_CIPHER_AES128_TEXT_H
#define KORVEL_CIPHER_AES128_TEXT_H

#include <string>

#include "common/ossl_handles.h"

namespace korvel {

// AesEncrypt and AesDecrypt through the AES-128 context in slot (cbc.h says how a slot is
// used): the free functions pass a slot of their own, CipherSession the one it keeps.
std::string text_encrypt(CipherCtx& slot, const unsigned char* pData, int iDataLen,
                         const unsigned char* pKey);
int text_decrypt(CipherCtx& slot, const unsigned char* pData, int iDataLen,
                 const unsigned char* pKey, unsigned char* pOut, int* pOutLen);

}  // namespace korvel

#endif
