// Random codes of letters and digits from OpenSSL's cryptographic generator.
#include <KorvelSecurity.h>

#include <openssl/rand.h>

#include <climits>

#include "codes/rand.h"
#include "common/ossl.h"

namespace korvel {

bool rand_code(char* out, std::size_t n) {
  static constexpr char arrCharElem[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // 248 = 4 * 62: a byte below it, taken modulo 62, is uniform over the table; a byte at or
  // above it is drawn again rather than bending the distribution towards the first digits.
  constexpr unsigned kLimit = 4 * 62;

  // The raw bytes are drawn straight into the output and turned into characters in place,
  // the accepted ones moving forward over the rejected; only the gap left at the end is drawn
  // again. No second buffer holds the secret, and one draw nearly always suffices.
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < n) {
    const std::size_t draw = n - filled < INT_MAX ? n - filled : INT_MAX;
    if (RAND_bytes(p + filled, static_cast<int>(draw)) != 1) {
      OPENSSL_cleanse(out, n);
      return false;
    }
    const std::size_t end = filled + draw;
    for (std::size_t i = filled; i < end; ++i)
      if (p[i] < kLimit) p[filled++] = static_cast<unsigned char>(arrCharElem[p[i] % 62]);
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
