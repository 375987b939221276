// The floor: each of the twelve results computed directly with OpenSSL 3, in the same
// stateless shape as the library (a fresh context per call, nothing kept between calls), with
// the same signature, the same checks and failure signals, and the same wipes of secrets
// (keys, raw MACs, plaintext), but no wipe of what is not secret (ciphertext scratch).
// It is what a careful caller would write by hand; the benchmark holds the library to it.
#ifndef KORVEL_BENCH_FLOOR_H
#define KORVEL_BENCH_FLOOR_H

#include <string>

namespace openssl_floor {

std::string Base64Encode(const unsigned char* pData, int iDataLen);
int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen);
std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey);
int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
               unsigned char* pOut, int* pOutLen);
int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut);
std::string Md5Digest(const unsigned char* pData, int iDataLen);
std::string Sha1Digest(const unsigned char* pData, int iDataLen);
std::string Sha256Encrypt(std::string strInput);
std::string HmacSHA256Encrypt(std::string strData, std::string strKey);
// The same two results from a string the caller keeps (no by-value copy of the input), to
// show what the by-value parameters of the interface cost at large sizes.
std::string Sha256OfString(const std::string& strInput);
std::string HmacSha256OfStrings(const std::string& strData, const std::string& strKey);
std::string RandCode(int iCount);
// Salt and filler drawn together: one RAND_bytes call for the 16 characters (with room
// for the rejected bytes, as RandCode draws).
std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt);
// The same token with salt and filler drawn by two calls, as two RandCode(8) would: what
// drawing them separately costs.
std::string QRCodeEncryptTwoDraws(std::string strKeyText, std::string strCode,
                                  std::string& strSalt);

}  // namespace openssl_floor

#endif
