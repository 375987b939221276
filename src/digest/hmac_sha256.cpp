// HMAC-SHA256 (RFC 2104) as lower-case hexadecimal text.
#include <KorvelSecurity.h>

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "common/hex.h"
#include "common/ossl.h"
#include "digest/hmac.h"

namespace korvel {

bool hmac_sha256(const void* msg, std::size_t msg_len, const void* key, std::size_t key_len,
                 unsigned char* mac) {
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  // A null key would mean "keep the previous key"; an empty key is a key of length 0.
  static constexpr unsigned char no_key = 0;

  Mac hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  MacCtx ctx(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
  std::size_t len = 0;
  return ctx &&
         EVP_MAC_init(ctx.get(), key_len ? static_cast<const unsigned char*>(key) : &no_key,
                      key_len, params) == 1 &&
         EVP_MAC_update(ctx.get(), static_cast<const unsigned char*>(msg), msg_len) == 1 &&
         EVP_MAC_final(ctx.get(), mac, &len, kHmacSha256Size) == 1 && len == kHmacSha256Size;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string HmacSHA256Encrypt(std::string strData, std::string strKey) {
  // The key reaches us as a copy of our own; it is wiped like the raw MAC.
  const korvel::Wipe wipe_key(strKey);
  unsigned char szOutput[korvel::kHmacSha256Size];
  const korvel::Wipe wipe_mac(szOutput, sizeof szOutput);
  if (!korvel::hmac_sha256(strData.data(), strData.size(), strKey.data(), strKey.size(), szOutput))
    return std::string();
  return korvel::hex_lower(szOutput, sizeof szOutput);
}

}  // namespace KorvelSecurity
