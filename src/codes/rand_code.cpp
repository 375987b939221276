// Random codes of letters and digits from OpenSSL's cryptographic generator.
#include <KorvelSecurity.h>

#include <openssl/rand.h>

#include "codes/rand.h"
#include "common/ossl.h"

namespace korvel {

bool rand_code(char* out, std::size_t n) {
  static constexpr char arrCharElem[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // 248 = 4 * 62: a byte below it, taken modulo 62, is uniform over the table; a byte at or
  // above it is drawn again rather than bending the distribution towards the first digits.
  constexpr unsigned kLimit = 4 * 62;

  unsigned char pool[64];
  const Wipe wipe_pool(pool, sizeof pool);
  std::size_t filled = 0;
  while (filled < n) {
    // One byte in 32 is rejected on average: ask for a little more than is missing.
    const std::size_t want = n - filled + (n - filled) / 16 + 1;
    const std::size_t draw = want < sizeof pool ? want : sizeof pool;
    if (RAND_bytes(pool, static_cast<int>(draw)) != 1) {
      OPENSSL_cleanse(out, n);
      return false;
    }
    for (std::size_t i = 0; i < draw && filled < n; ++i)
      if (pool[i] < kLimit) out[filled++] = arrCharElem[pool[i] % 62];
  }
  return true;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string RandCode(int iCount) {
  if (iCount <= 0) return std::string();
  std::string strRes(static_cast<std::size_t>(iCount), '\0');
  if (!korvel::rand_code(&strRes[0], strRes.size())) return std::string();
  return strRes;
}

}  // namespace KorvelSecurity
