// SPDX-License-Identifier: Apache-2.0
// The buffer cipher: AES-256-CBC under the caller's raw 32-byte key and 16-byte IV.
#include <KorvelSecurity.h>

#include "cipher/aes256_buffer.h"
#include "cipher/cbc.h"
#include "common/args.h"

namespace korvel {
namespace {

// The key and IV arrive without lengths, so this can only test them for null; having 32 and 16
// readable bytes there is the caller's duty.
bool args_ok(const unsigned char* data, int len, const unsigned char* key, const unsigned char* iv,
             const unsigned char* out) {
  return bytes_ok(data, len) && key != nullptr && iv != nullptr && out != nullptr;
}

}  // namespace

int buffer_encrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pKey, pIv, pOut)) return -1;
  return cbc_encrypt(slot, kAes256Cbc, pKey, pIv, pData, iDataLen, pOut);
}

int buffer_decrypt(CipherSlot& slot, const unsigned char* pData, int iDataLen,
                   const unsigned char* pKey, const unsigned char* pIv, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pKey, pIv, pOut)) return -1;
  return cbc_decrypt(slot, kAes256Cbc, pKey, pIv, pData, iDataLen, pOut);
}

}  // namespace korvel

namespace KorvelSecurity {

int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  korvel::CipherSlot slot;
  return korvel::buffer_encrypt(slot, pData, iDataLen, pKey, pIv, pOut);
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  korvel::CipherSlot slot;
  return korvel::buffer_decrypt(slot, pData, iDataLen, pKey, pIv, pOut);
}

}  // namespace KorvelSecurity
