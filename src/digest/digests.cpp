// MD5, SHA-1 and SHA-256 as hexadecimal text.
#include <KorvelSecurity.h>

#include "common/hex.h"
#include "common/ossl.h"

namespace KorvelSecurity {
namespace {

using Render = std::string (*)(const unsigned char*, std::size_t);

// A failed step yields "", never the rendering of a digest buffer nobody wrote.
std::string digest_hex(const EVP_MD* md, const void* p, std::size_t n, Render render) {
  korvel::MdCtx ctx(EVP_MD_CTX_new());
  unsigned char szDigest[EVP_MAX_MD_SIZE];
  unsigned int iEncTotal = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), p, n) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), szDigest, &iEncTotal) != 1)
    return std::string();
  return render(szDigest, iEncTotal);
}

std::string digest_bytes(const EVP_MD* md, const unsigned char* pData, int iDataLen,
                         Render render) {
  if (!korvel::bytes_ok(pData, iDataLen)) return std::string();
  return digest_hex(md, pData, static_cast<std::size_t>(iDataLen), render);
}

}  // namespace

std::string Md5Digest(const unsigned char* pData, int iDataLen) {
  return digest_bytes(EVP_md5(), pData, iDataLen, korvel::hex_upper);
}

std::string Sha1Digest(const unsigned char* pData, int iDataLen) {
  return digest_bytes(EVP_sha1(), pData, iDataLen, korvel::hex_upper);
}

std::string Sha256Encrypt(std::string strInput) {
  return digest_hex(EVP_sha256(), strInput.data(), strInput.size(), korvel::hex_lower);
}

}  // namespace KorvelSecurity
