/*
 * Derives an AES-256 key from half a MAC spelt as hex digits, so its 32 bytes carry at most 128
 * bits.
 */
#include "codes/token_key.h"

#include "common/hex.h"
#include "common/ossl.h"
#include "digest/hmac.h"

namespace korvel {

bool token_key(const void* key_text, std::size_t key_text_len, const char* salt,
               unsigned char* key) {
  unsigned char mac[kHmacSha256Size];
  // Set up before the MAC call, so the failure return wipes mac too.
  const Wipe wipe_mac(mac, sizeof mac);
  if (!hmac_sha256(key_text, key_text_len, salt, kSaltSize, mac)) {
    OPENSSL_cleanse(key, kTokenKeySize);
    return false;
  }
  // 32 digits render the first 16 bytes of the MAC.
  hex_lower_into(reinterpret_cast<char*>(key), mac, kTokenKeySize / 2);
  return true;
}

}  // namespace korvel
