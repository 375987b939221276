#include <botan/base64.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/mac.h>

#include <cstring>

#include "peers.h"

namespace botan_peer {
namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n); }

Botan::secure_vector<uint8_t> Cbc(const char* name, Botan::Cipher_Dir dir, const uint8_t* key,
                                  std::size_t keyLen, const uint8_t* iv, const uint8_t* in,
                                  std::size_t n) {
  auto mode = Botan::Cipher_Mode::create_or_throw(name, dir);
  mode->set_key(key, keyLen);
  mode->start(iv, 16);
  Botan::secure_vector<uint8_t> buf(in, in + n);
  mode->finish(buf);
  return buf;
}

std::string HashHex(const char* name, const uint8_t* p, std::size_t n, bool upper) {
  auto hash = Botan::HashFunction::create_or_throw(name);
  hash->update(p, n);
  return Botan::hex_encode(hash->final(), upper);
}

}  // namespace

std::string Base64Encode(const unsigned char* pData, int iDataLen) {
  return Botan::base64_encode(pData, Size(iDataLen));
}

int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen) {
  try {
    *pOutLen = static_cast<int>(
        Botan::base64_decode(pOut, reinterpret_cast<const char*>(pData), Size(iDataLen), false));
  } catch (const std::exception&) {
    *pOutLen = -1;
  }
  return 0;
}

std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
                       const unsigned char* pIv) {
  return Botan::base64_encode(
      Cbc("AES-128/CBC/PKCS7", Botan::ENCRYPTION, pKey16, 16, pIv, pData, Size(iDataLen)));
}

int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey16,
               const unsigned char* pIv, unsigned char* pOut, int* pOutLen) {
  try {
    Botan::secure_vector<uint8_t> ct =
        Botan::base64_decode(reinterpret_cast<const char*>(pData), Size(iDataLen), false);
    Botan::secure_vector<uint8_t> pt =
        Cbc("AES-128/CBC/PKCS7", Botan::DECRYPTION, pKey16, 16, pIv, ct.data(), ct.size());
    std::memcpy(pOut, pt.data(), pt.size());
    *pOutLen = static_cast<int>(pt.size());
    return 0;
  } catch (const std::exception&) {
    *pOutLen = 0;
    return -1;
  }
}

int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  Botan::secure_vector<uint8_t> ct =
      Cbc("AES-256/CBC/PKCS7", Botan::ENCRYPTION, pKey, 32, pIv, pData, Size(iDataLen));
  std::memcpy(pOut, ct.data(), ct.size());
  return static_cast<int>(ct.size());
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  try {
    Botan::secure_vector<uint8_t> pt =
        Cbc("AES-256/CBC/PKCS7", Botan::DECRYPTION, pKey, 32, pIv, pData, Size(iDataLen));
    std::memcpy(pOut, pt.data(), pt.size());
    return static_cast<int>(pt.size());
  } catch (const std::exception&) {
    return -1;
  }
}

std::string Md5Digest(const unsigned char* pData, int iDataLen) {
  return HashHex("MD5", pData, Size(iDataLen), true);
}

std::string Sha1Digest(const unsigned char* pData, int iDataLen) {
  return HashHex("SHA-1", pData, Size(iDataLen), true);
}

std::string Sha256Encrypt(const std::string& strInput) {
  return HashHex("SHA-256", reinterpret_cast<const uint8_t*>(strInput.data()), strInput.size(),
                 false);
}

std::string HmacSHA256Encrypt(const std::string& strData, const std::string& strKey) {
  auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
  mac->set_key(reinterpret_cast<const uint8_t*>(strKey.data()), strKey.size());
  mac->update(reinterpret_cast<const uint8_t*>(strData.data()), strData.size());
  return Botan::hex_encode(mac->final(), false);
}

}  // namespace botan_peer
