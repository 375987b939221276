#include "floor.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace openssl_floor {
namespace {

const unsigned char kFixedIv[16] = {'7', 'F', '3', 'A', '9', 'C', '0', '4',
                                    'E', '1', 'B', '6', '5', 'D', '2', '8'};
const char kLower[] = "0123456789abcdef";
const char kUpper[] = "0123456789ABCDEF";
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

void HexInto(char* out, const unsigned char* d, std::size_t n, const char* digits) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
}

std::string Hex(const unsigned char* d, std::size_t n, const char* digits) {
  std::string s(2 * n, '\0');
  HexInto(s.data(), d, n, digits);
  return s;
}

bool BadInput(const unsigned char* p, int n) { return n < 0 || (p == nullptr && n > 0); }

// The AES-128 key: the first 16 bytes of the key text, zero bytes after a shorter one.
void TextKey(unsigned char (&key)[17], const unsigned char* pKey) {
  std::memset(key, 0, sizeof key);
  std::strncpy(reinterpret_cast<char*>(key), reinterpret_cast<const char*>(pKey), 16);
}

// One CBC pass with a fresh context: update and finalisation into out, total in *outLen.
bool Cbc(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key, const unsigned char* iv,
         const unsigned char* in, int n, unsigned char* out, int* updateLen, int* outLen) {
  static const unsigned char kNone[1] = {0};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int l1 = 0;
  int l2 = 0;
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx, out, &l1, n > 0 ? in : kNone, n) == 1;
  *updateLen = ok ? l1 : 0;
  ok = ok && EVP_CipherFinal_ex(ctx, out + l1, &l2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  *outLen = l1 + l2;
  return ok;
}

bool Digest(const EVP_MD* md, const void* p, std::size_t n, unsigned char* d, unsigned int* len) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return false;
  bool ok = EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, p, n) == 1 &&
            EVP_DigestFinal_ex(ctx, d, len) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

bool HmacSha256(const void* key, std::size_t keyLen, const void* msg, std::size_t msgLen,
                unsigned char (&mac)[32]) {
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  static const unsigned char kNone[1] = {0};
  std::size_t len = 0;
  bool ok = ctx != nullptr &&
            EVP_MAC_init(ctx, keyLen > 0 ? static_cast<const unsigned char*>(key) : kNone, keyLen,
                         params) == 1 &&
            EVP_MAC_update(ctx, static_cast<const unsigned char*>(msg), msgLen) == 1 &&
            EVP_MAC_final(ctx, mac, &len, sizeof mac) == 1 && len == sizeof mac;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(hmac);
  return ok;
}

// n characters of the 62, uniform: bytes of 248 or more are rejected (248 = 4 * 62), so
// b % 62 has no bias. The bytes are drawn into all `room` bytes at out and compacted in
// place; room = n + n / 16 + 8 lets one RAND_bytes call cover the rejections in nearly every
// call. The spare room is wiped: the codes may be secrets (the token's filler is plaintext).
std::size_t RandRoom(std::size_t n) { return n + n / 16 + 8; }

bool RandChars(char* out, std::size_t n, std::size_t room) {
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < n) {
    std::size_t draw = std::min<std::size_t>(room - filled, INT_MAX);
    if (RAND_bytes(p + filled, static_cast<int>(draw)) != 1) {
      OPENSSL_cleanse(out, room);
      return false;
    }
    std::size_t end = filled + draw;
    for (std::size_t i = filled; i < end && filled < n; ++i)
      if (p[i] < 248) p[filled++] = static_cast<unsigned char>(kAlphabet[p[i] % 62]);
  }
  OPENSSL_cleanse(p + n, room - n);
  return true;
}

// A working buffer: on the stack when small, on the heap otherwise; not zero-filled.
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n > sizeof small_) {
      big_.reset(new unsigned char[n]);
      p_ = big_.get();
    }
  }
  unsigned char* get() { return p_; }

 private:
  unsigned char small_[512];
  std::unique_ptr<unsigned char[]> big_;
  unsigned char* p_ = small_;
};

// The by-value copies of the key text and the code are key material and plaintext held by
// the call, so they are wiped too, as the header's wiping rule says.
std::string QrToken(std::string& strKeyText, std::string& strCode, std::string& strSalt,
                    char (&chars)[16 + 9]) {
  // chars: the salt, then the filler of the plaintext block.
  unsigned char mac[32];
  unsigned char aesKey[32];
  unsigned char block[16];
  unsigned char ct[32];
  std::string token;
  if (HmacSha256(chars, 8, strKeyText.data(), strKeyText.size(), mac)) {
    HexInto(reinterpret_cast<char*>(aesKey), mac, 16, kLower);
    std::memcpy(block, strCode.data(), 8);
    std::memcpy(block + 8, chars + 8, 8);
    int updateLen = 0;
    int ctLen = 0;
    if (Cbc(EVP_aes_256_cbc(), true, aesKey, kFixedIv, block, 16, ct, &updateLen, &ctLen) &&
        ctLen == 32)
      token = Hex(ct, 32, kLower);
  }
  OPENSSL_cleanse(mac, sizeof mac);
  OPENSSL_cleanse(aesKey, sizeof aesKey);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(chars + 8, 8);
  OPENSSL_cleanse(strKeyText.data(), strKeyText.size());
  OPENSSL_cleanse(strCode.data(), strCode.size());
  if (!token.empty()) strSalt.assign(chars, 8);
  return token;
}

}  // namespace

std::string Base64Encode(const unsigned char* pData, int iDataLen) {
  if (BadInput(pData, iDataLen) || iDataLen > INT_MAX / 4 * 3) return {};
  std::string text(4 * ((static_cast<std::size_t>(iDataLen) + 2) / 3), '\0');
  // EVP_EncodeBlock also writes the terminating zero, into the string's own terminator.
  if (iDataLen > 0) EVP_EncodeBlock(Bytes(text), pData, iDataLen);
  return text;
}

int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen) {
  if (pOutLen == nullptr) return -1;
  if (BadInput(pData, iDataLen) || (pOut == nullptr && iDataLen > 0)) {
    *pOutLen = -1;
    return 0;
  }
  // What the block decoder skips or drops at the ends, removed first.
  const unsigned char* p = pData;
  int n = iDataLen;
  while (n > 0 && (*p == ' ' || *p == '\t')) {
    ++p;
    --n;
  }
  while (n > 3) {
    unsigned char c = p[n - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '-') break;
    --n;
  }
  if (n % 4 != 0) {
    *pOutLen = -1;
    return 0;
  }
  int pad = 0;
  while (pad < 3 && pad < n && p[n - 1 - pad] == '=') ++pad;
  if (pad > 2 || std::memchr(p, '=', static_cast<std::size_t>(n - pad)) != nullptr) {
    *pOutLen = -1;
    return 0;
  }
  int got = n > 0 ? EVP_DecodeBlock(pOut, p, n) : 0;
  *pOutLen = got < 0 ? -1 : got - pad;
  return 0;
}

std::string AesEncrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey) {
  if (pKey == nullptr || BadInput(pData, iDataLen) || iDataLen > INT_MAX / 4 * 3 - 16) return {};
  int ctLen = (iDataLen / 16 + 1) * 16;
  Scratch ct(static_cast<std::size_t>(ctLen));
  unsigned char key[17];
  TextKey(key, pKey);
  int updateLen = 0;
  int got = 0;
  bool ok =
      Cbc(EVP_aes_128_cbc(), true, key, kFixedIv, pData, iDataLen, ct.get(), &updateLen, &got);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok || got != ctLen) return {};
  std::string text(4 * ((static_cast<std::size_t>(ctLen) + 2) / 3), '\0');
  EVP_EncodeBlock(Bytes(text), ct.get(), ctLen);
  return text;
}

int AesDecrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
               unsigned char* pOut, int* pOutLen) {
  if (pOutLen == nullptr) return -1;
  *pOutLen = 0;
  if (pKey == nullptr || pOut == nullptr || BadInput(pData, iDataLen)) return -1;
  Scratch ct(3 * (static_cast<std::size_t>(iDataLen) / 4) + 1);
  int ctLen = -1;
  Base64Decode(pData, iDataLen, ct.get(), &ctLen);
  if (ctLen <= 0 || ctLen % 16 != 0) return -1;
  unsigned char key[17];
  TextKey(key, pKey);
  int updateLen = 0;
  int got = 0;
  bool ok = Cbc(EVP_aes_128_cbc(), false, key, kFixedIv, ct.get(), ctLen, pOut, &updateLen, &got);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    OPENSSL_cleanse(pOut, static_cast<std::size_t>(updateLen));
    return -1;
  }
  *pOutLen = got;
  return 0;
}

int Aes256Encrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  if (BadInput(pData, iDataLen) || pKey == nullptr || pIv == nullptr || pOut == nullptr ||
      iDataLen > INT_MAX - 16)
    return -1;
  int updateLen = 0;
  int got = 0;
  if (!Cbc(EVP_aes_256_cbc(), true, pKey, pIv, pData, iDataLen, pOut, &updateLen, &got)) return -1;
  return got;
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  if (pData == nullptr || iDataLen <= 0 || iDataLen % 16 != 0 || pKey == nullptr ||
      pIv == nullptr || pOut == nullptr)
    return -1;
  int updateLen = 0;
  int got = 0;
  if (!Cbc(EVP_aes_256_cbc(), false, pKey, pIv, pData, iDataLen, pOut, &updateLen, &got)) {
    OPENSSL_cleanse(pOut, static_cast<std::size_t>(updateLen));
    return -1;
  }
  return got;
}

std::string Md5Digest(const unsigned char* pData, int iDataLen) {
  if (BadInput(pData, iDataLen)) return {};
  unsigned char d[16];
  unsigned int len = 0;
  if (!Digest(EVP_md5(), pData, static_cast<std::size_t>(iDataLen), d, &len)) return {};
  return Hex(d, sizeof d, kUpper);
}

std::string Sha1Digest(const unsigned char* pData, int iDataLen) {
  if (BadInput(pData, iDataLen)) return {};
  unsigned char d[20];
  unsigned int len = 0;
  if (!Digest(EVP_sha1(), pData, static_cast<std::size_t>(iDataLen), d, &len)) return {};
  return Hex(d, sizeof d, kUpper);
}

std::string Sha256Encrypt(std::string strInput) {
  unsigned char d[32];
  unsigned int len = 0;
  if (!Digest(EVP_sha256(), strInput.data(), strInput.size(), d, &len)) return {};
  return Hex(d, sizeof d, kLower);
}

std::string HmacSHA256Encrypt(std::string strData, std::string strKey) {
  unsigned char mac[32];
  std::string text;
  if (HmacSha256(strKey.data(), strKey.size(), strData.data(), strData.size(), mac))
    text = Hex(mac, sizeof mac, kLower);
  OPENSSL_cleanse(mac, sizeof mac);
  // The by-value key is key material held by the call.
  OPENSSL_cleanse(strKey.data(), strKey.size());
  return text;
}

std::string Sha256OfString(const std::string& strInput) {
  unsigned char d[32];
  unsigned int len = 0;
  if (!Digest(EVP_sha256(), strInput.data(), strInput.size(), d, &len)) return {};
  return Hex(d, sizeof d, kLower);
}

std::string HmacSha256OfStrings(const std::string& strData, const std::string& strKey) {
  unsigned char mac[32];
  std::string text;
  if (HmacSha256(strKey.data(), strKey.size(), strData.data(), strData.size(), mac))
    text = Hex(mac, sizeof mac, kLower);
  OPENSSL_cleanse(mac, sizeof mac);
  return text;
}

std::string RandCode(int iCount) {
  if (iCount <= 0) return {};
  std::size_t n = static_cast<std::size_t>(iCount);
  std::size_t room = RandRoom(n);
  char small[256];
  if (room <= sizeof small) {
    if (!RandChars(small, n, room)) return {};
    std::string code(small, n);
    OPENSSL_cleanse(small, n);
    return code;
  }
  std::string code(room, '\0');
  if (!RandChars(code.data(), n, room)) return {};
  code.resize(n);
  return code;
}

std::string QRCodeEncrypt(std::string strKeyText, std::string strCode, std::string& strSalt) {
  if (strCode.size() != 8) return {};
  char chars[16 + 9];
  if (!RandChars(chars, 16, sizeof chars)) {
    OPENSSL_cleanse(strKeyText.data(), strKeyText.size());
    OPENSSL_cleanse(strCode.data(), strCode.size());
    return {};
  }
  return QrToken(strKeyText, strCode, strSalt, chars);
}

std::string QRCodeEncryptTwoDraws(std::string strKeyText, std::string strCode,
                                  std::string& strSalt) {
  if (strCode.size() != 8) return {};
  char chars[16 + 9];
  char filler[8 + 8];
  bool ok = RandChars(chars, 8, 8 + 8) && RandChars(filler, 8, sizeof filler);
  std::memcpy(chars + 8, filler, 8);
  OPENSSL_cleanse(filler, sizeof filler);
  if (!ok) {
    OPENSSL_cleanse(strKeyText.data(), strKeyText.size());
    OPENSSL_cleanse(strCode.data(), strCode.size());
    return {};
  }
  return QrToken(strKeyText, strCode, strSalt, chars);
}

}  // namespace openssl_floor
