// SPDX-License-Identifier: Apache-2.0
// The MAC check, so that no caller compares a MAC with ==, whose time tells where it differs.
#include <KorvelSecurity.h>

#include "common/wipe.h"
#include "digest/hashes.h"
#include "digest/hex_matches.h"

namespace KorvelSecurity {

bool HmacSHA256Verify(std::string strData, std::string strKey, std::string strHexMac) {
  // The message and key are secrets of the caller's as in HmacSHA256Encrypt; the MAC is what
  // a forger is after.
  const korvel::Wipe wipe_message(strData);
  const korvel::Wipe wipe_key(strKey);
  korvel::SecretArray<korvel::kHmacSha256Size> mac;
  return korvel::hmac_sha256(strData.data(), strData.size(), strKey.data(), strKey.size(),
                             mac.data()) &&
         korvel::hex_matches(mac.data(), mac.size(), strHexMac);
}

}  // namespace KorvelSecurity
