#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/aes.h>
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/hmac.h>
#include <crypto++/md5.h>
#include <crypto++/modes.h>
#include <crypto++/sha.h>

#include "peers.h"

namespace cryptopp_peer {
namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n); }

std::string Hex(const CryptoPP::byte* d, std::size_t n, bool upper) {
  std::string text;
  CryptoPP::StringSource(d, n, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), upper));
  return text;
}

template <class Hash>
std::string HashHex(const CryptoPP::byte* p, std::size_t n, bool upper) {
  Hash hash;
  CryptoPP::byte d[Hash::DIGESTSIZE];
  hash.CalculateDigest(d, p, n);
  return Hex(d, sizeof d, upper);
}

// The cipher pass as a pipeline into the caller's buffer; the sink's count is the length.
template <class Mode>
int CbcInto(const unsigned char* key, std::size_t keyLen, const unsigned char* iv,
            const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room) {
  Mode mode(key, keyLen, iv);
  auto* sink = new CryptoPP::ArraySink(out, room);
  CryptoPP::StringSource(in, n, true, new CryptoPP::StreamTransformationFilter(mode, sink));
  return static_cast<int>(sink->TotalPutLength());
}

}  // namespace

std::string Base64Encode(const unsigned char* pData, int iDataLen) {
  std::string text;
  CryptoPP::StringSource(pData, Size(iDataLen), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen) {
  auto* sink = new CryptoPP::ArraySink(pOut, 3 * (Size(iDataLen) / 4));
  CryptoPP::StringSource(pData, Size(iDataLen), true, new CryptoPP::Base64Decoder(sink));
  *pOutLen = static_cast<int>(sink->TotalPutLength());
  return 0;
}

std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
                       const unsigned char* pIv) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode(pKey16, 16, pIv);
  std::string text;
  CryptoPP::StringSource(
      pData, Size(iDataLen), true,
      new CryptoPP::StreamTransformationFilter(
          mode, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false)));
  return text;
}

int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
               const unsigned char* pIv, unsigned char* pOut, int* pOutLen) {
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode(pKey16, 16, pIv);
    auto* sink = new CryptoPP::ArraySink(pOut, 3 * (Size(iDataLen) / 4) + 16);
    CryptoPP::StringSource(
        pData, Size(iDataLen), true,
        new CryptoPP::Base64Decoder(new CryptoPP::StreamTransformationFilter(mode, sink)));
    *pOutLen = static_cast<int>(sink->TotalPutLength());
    return 0;
  } catch (const CryptoPP::Exception&) {
    *pOutLen = 0;
    return -1;
  }
}

int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  return CbcInto<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(
      pKey, 32, pIv, pData, Size(iDataLen), pOut, (Size(iDataLen) / 16 + 1) * 16);
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  try {
    return CbcInto<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(
        pKey, 32, pIv, pData, Size(iDataLen), pOut, Size(iDataLen) + 16);
  } catch (const CryptoPP::Exception&) {
    return -1;
  }
}

std::string Md5Digest(const unsigned char* pData, int iDataLen) {
  return HashHex<CryptoPP::Weak1::MD5>(pData, Size(iDataLen), true);
}

std::string Sha1Digest(const unsigned char* pData, int iDataLen) {
  return HashHex<CryptoPP::SHA1>(pData, Size(iDataLen), true);
}

std::string Sha256Encrypt(const std::string& strInput) {
  return HashHex<CryptoPP::SHA256>(reinterpret_cast<const CryptoPP::byte*>(strInput.data()),
                                   strInput.size(), false);
}

std::string HmacSHA256Encrypt(const std::string& strData, const std::string& strKey) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(strKey.data()),
                                       strKey.size());
  CryptoPP::byte d[CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE];
  mac.CalculateDigest(d, reinterpret_cast<const CryptoPP::byte*>(strData.data()), strData.size());
  return Hex(d, sizeof d, false);
}

}  // namespace cryptopp_peer
