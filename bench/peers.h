// The peer libraries, each called in its own per-call stateless shape (objects made, keyed,
// used and dropped within the call), returning what the library's function returns, so that
// the outputs can be checked equal before they are timed. The AES-128 key is the 16-byte
// key made from the key text as the library makes it; the fixed IV is passed in.
#ifndef KORVEL_BENCH_PEERS_H
#define KORVEL_BENCH_PEERS_H

#include <string>

namespace botan_peer {
std::string Base64Encode(const unsigned char* pData, int iDataLen);
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);
std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
                       const unsigned char* pIv);
int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
               const unsigned char* pIv, unsigned char* pOut, int* pOutLen);
int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
std::string Md5Digest(const unsigned char* pData, int iDataLen);
std::string Sha1Digest(const unsigned char* pData, int iDataLen);
std::string Sha256Encrypt(const std::string& strInput);
std::string HmacSHA256Encrypt(const std::string& strData, const std::string& strKey);
}  // namespace botan_peer

namespace cryptopp_peer {
std::string Base64Encode(const unsigned char* pData, int iDataLen);
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);
std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
                       const unsigned char* pIv);
int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
               const unsigned char* pIv, unsigned char* pOut, int* pOutLen);
int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
std::string Md5Digest(const unsigned char* pData, int iDataLen);
std::string Sha1Digest(const unsigned char* pData, int iDataLen);
std::string Sha256Encrypt(const std::string& strInput);
std::string HmacSHA256Encrypt(const std::string& strData, const std::string& strKey);
}  // namespace cryptopp_peer

namespace sodium_peer {
bool Init();
std::string Base64Encode(const unsigned char* pData, int iDataLen);
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);
std::string RandCode(int iCount);
}  // namespace sodium_peer

#endif
