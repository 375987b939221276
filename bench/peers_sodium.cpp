#include <sodium.h>

#include <vector>

#include "peers.h"

namespace sodium_peer {
namespace {
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

bool Init() { return sodium_init() >= 0; }

std::string Base64Encode(const unsigned char* pData, int iDataLen) {
  std::size_t n = static_cast<std::size_t>(iDataLen);
  std::string text(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL) - 1, '\0');
  sodium_bin2base64(text.data(), text.size() + 1, pData, n, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen) {
  std::size_t n = static_cast<std::size_t>(iDataLen);
  std::size_t len = 0;
  if (sodium_base642bin(pOut, 3 * (n / 4), reinterpret_cast<const char*>(pData), n, nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    *pOutLen = -1;
    return 0;
  }
  *pOutLen = static_cast<int>(len);
  return 0;
}

// The same uniform draw as the library's: one randombytes_buf call, bytes of 248 or more
// rejected.
std::string RandCode(int iCount) {
  if (iCount <= 0) return {};
  std::size_t n = static_cast<std::size_t>(iCount);
  std::string code(n, '\0');
  std::size_t want = n + n / 16 + 8;
  unsigned char small[256];
  std::vector<unsigned char> large;
  unsigned char* buf = small;
  if (want > sizeof small) {
    large.resize(want);
    buf = large.data();
  }
  std::size_t filled = 0;
  while (filled < n) {
    std::size_t draw = filled == 0 ? want : n - filled + 8;
    randombytes_buf(buf, draw);
    for (std::size_t i = 0; i < draw && filled < n; ++i)
      if (buf[i] < 248) code[filled++] = kAlphabet[buf[i] % 62];
  }
  return code;
}

}  // namespace sodium_peer
