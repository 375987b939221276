// Random codes of letters and digits from OpenSSL's cryptographic generator.
#include <KorvelSecurity.h>

#include <openssl/rand.h>

#include "codes/rand.h"
#include "common/ossl.h"
#include "common/scratch.h"

namespace korvel {

bool rand_code(char* out, std::size_t n) {
  static constexpr char arrCharElem[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // 248 = 4 * 62: a byte below it, taken modulo 62, is uniform over the table; a byte at or
  // above it is drawn again rather than bending the distribution towards the first digits.
  constexpr unsigned kLimit = 4 * 62;

  // One byte in 32 is rejected. A generator call costs far more than a few spare bytes, so
  // each draw takes a margin many deviations wide, and a second draw is rare.
  constexpr std::size_t kMaxPool = 1 << 16;
  const auto with_margin = [](std::size_t m) {
    return m + m / 16 + 8 < kMaxPool ? m + m / 16 + 8 : kMaxPool;
  };
  const std::size_t pool_size = with_margin(n);
  Scratch pool(pool_size);
  const Wipe wipe_pool(pool.data(), pool_size);

  std::size_t filled = 0;
  while (filled < n) {
    const std::size_t draw = with_margin(n - filled);
    if (RAND_bytes(pool.data(), static_cast<int>(draw)) != 1) {
      OPENSSL_cleanse(out, n);
      return false;
    }
    for (std::size_t i = 0; i < draw && filled < n; ++i)
      if (pool.data()[i] < kLimit) out[filled++] = arrCharElem[pool.data()[i] % 62];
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
