// HMAC-SHA256 (RFC 2104) as lower-case hexadecimal text.
#include <KorvelSecurity.h>

#include "common/hex.h"
#include "common/wipe.h"
#include "digest/hmac_sha256.h"

namespace KorvelSecurity {

std::string HmacSHA256Encrypt(std::string strData, std::string strKey) {
  // Both arguments reach us as copies of our own, and both may be secret: the QR-code token
  // passes its key text as the message. They are wiped like the raw MAC.
  const korvel::Wipe wipe_message(strData);
  const korvel::Wipe wipe_key(strKey);
  unsigned char mac[korvel::kHmacSha256Size];
  const korvel::Wipe wipe_mac(mac, sizeof mac);
  if (!korvel::hmac_sha256(strData.data(), strData.size(), strKey.data(), strKey.size(), mac))
    return std::string();
  return korvel::hex_lower(mac, sizeof mac);
}

}  // namespace KorvelSecurity
