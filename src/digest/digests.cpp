// SPDX-License-Identifier: Apache-2.0
// MD5, SHA-1, SHA-256 and HMAC-SHA256 (RFC 2104) as hexadecimal text.
#include <KorvelSecurity.h>

#include "common/args.h"
#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hashes.h"

namespace korvel {
namespace {

using Hash = bool (*)(const void*, std::size_t, unsigned char*);
using Render = std::string (*)(const unsigned char*, std::size_t);

// A failed step yields "", never the rendering of a digest buffer nobody wrote.
template <std::size_t kSize>
std::string digest_hex(Hash hash, const void* p, std::size_t n, Render render) {
  unsigned char digest[kSize];
  if (!hash(p, n, digest)) return std::string();
  return render(digest, kSize);
}

template <std::size_t kSize>
std::string digest_bytes(Hash hash, const unsigned char* data, int len) {
  if (!korvel::bytes_ok(data, len)) return std::string();
  return digest_hex<kSize>(hash, data, static_cast<std::size_t>(len), korvel::hex_upper);
}

}  // namespace
}  // namespace korvel

namespace KorvelSecurity {

std::string Md5Digest(const unsigned char* pData, int iDataLen) {
  return korvel::digest_bytes<korvel::kMd5Size>(korvel::md5, pData, iDataLen);
}

std::string Sha1Digest(const unsigned char* pData, int iDataLen) {
  return korvel::digest_bytes<korvel::kSha1Size>(korvel::sha1, pData, iDataLen);
}

std::string Sha256Encrypt(std::string strInput) {
  return korvel::digest_hex<korvel::kSha256Size>(korvel::sha256, strInput.data(), strInput.size(),
                                                 korvel::hex_lower);
}

std::string HmacSHA256Encrypt(std::string strData, std::string strKey) {
  // Both arguments reach us as copies of our own, and both may be secret: the QR-code token
  // passes its key text as the message. They are wiped like the raw MAC.
  const korvel::Wipe wipe_message(strData);
  const korvel::Wipe wipe_key(strKey);
  korvel::SecretArray<korvel::kHmacSha256Size> mac;
  if (!korvel::hmac_sha256(strData.data(), strData.size(), strKey.data(), strKey.size(),
                           mac.data()))
    return std::string();
  return korvel::hex_lower(mac.data(), mac.size());
}

}  // namespace KorvelSecurity
