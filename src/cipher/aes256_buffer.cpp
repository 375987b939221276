// The buffer cipher: AES-256-CBC under the caller's raw 32-byte key and 16-byte IV.
#include <KorvelSecurity.h>

#include "cipher/cbc.h"
#include "common/args.h"

namespace KorvelSecurity {
namespace {

bool args_ok(const unsigned char* data, int len, const unsigned char* key, const unsigned char* iv,
             const unsigned char* out) {
  return korvel::bytes_ok(data, len) && key != nullptr && iv != nullptr && out != nullptr;
}

}  // namespace

int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pKey, pIv, pOut)) return -1;
  return korvel::cbc_encrypt(EVP_aes_256_cbc(), pKey, pIv, pData, iDataLen, pOut);
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  if (!args_ok(pData, iDataLen, pKey, pIv, pOut)) return -1;
  return korvel::cbc_decrypt(EVP_aes_256_cbc(), pKey, pIv, pData, iDataLen, pOut);
}

}  // namespace KorvelSecurity
