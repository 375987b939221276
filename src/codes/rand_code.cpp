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
  // the accepted ones moving forward over the rejected. One byte in 32 is rejected, and a
  // generator call costs far more than a few spare bytes, so the draw fills a margin many
  // deviations wide and a second draw is rare.
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  const std::size_t room = rand_code_room(n);
  std::size_t filled = 0;
  while (filled < n) {
    const std::size_t draw = room - filled < INT_MAX ? room - filled : INT_MAX;
    if (RAND_bytes(p + filled, static_cast<int>(draw)) != 1) {
      OPENSSL_cleanse(out, room);
      return false;
    }
    const std::size_t end = filled + draw;
    for (std::size_t i = filled; i < end && filled < n; ++i)
      if (p[i] < kLimit) p[filled++] = static_cast<unsigned char>(arrCharElem[p[i] % 62]);
  }
  OPENSSL_cleanse(out + n, room - n);
  return true;
}

}  // namespace korvel

namespace KorvelSecurity {

std::string RandCode(int iCount) {
  if (iCount <= 0) return std::string();
  const std::size_t n = static_cast<std::size_t>(iCount);
  // A short code is drawn on the stack, so that the result keeps its inline storage; a long
  // one into the result itself, cut to size afterwards (the cut-off room is already wiped).
  char local[256];
  if (korvel::rand_code_room(n) <= sizeof local) {
    const korvel::Wipe wipe_local(local, n);
    return korvel::rand_code(local, n) ? std::string(local, n) : std::string();
  }
  std::string strRes(korvel::rand_code_room(n), '\0');
  if (!korvel::rand_code(&strRes[0], n)) return std::string();
  strRes.resize(n);
  return strRes;
}

}  // namespace KorvelSecurity
