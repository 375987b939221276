// SPDX-License-Identifier: Apache-2.0
// Base64 (RFC 4648 section 4) over OpenSSL's one-shot block coder.
#include <KorvelSecurity.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include <openssl/evp.h>

#include "common/args.h"

namespace korvel {
namespace {

// The characters EVP_DecodeBlock ignores at the ends of a text.
bool leading_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool trailing_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

// Number of '=' that pad the trimmed text, or -1 when a '=' stands anywhere but in the last
// two places. The block decoder itself reads a '=' as six zero bits wherever it is.
int padding(const unsigned char* p, int n) {
  int pad = 0;
  while (pad < n && pad < 3 && p[n - 1 - pad] == '=') ++pad;
  if (pad > 2 || std::memchr(p, '=', static_cast<std::size_t>(n - pad)) != nullptr) return -1;
  return pad;
}

}  // namespace
}  // namespace korvel

namespace KorvelSecurity {

std::string Base64Encode(const unsigned char* pData, int iDataLen) {
  if (!korvel::bytes_ok(pData, iDataLen) || iDataLen == 0) return std::string();
  const long long text_len = 4LL * ((iDataLen + 2LL) / 3);
  if (text_len > INT_MAX) return std::string();

  // The coder writes the text and a terminating zero; the string's own terminator takes it.
  std::string text(static_cast<std::size_t>(text_len), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), pData, iDataLen);
  return text;
}

int Base64Decode(const unsigned char* pData, int iDataLen, unsigned char* pOut, int* pOutLen) {
  if (pOutLen == nullptr) return -1;
  *pOutLen = -1;
  if (!korvel::bytes_ok(pData, iDataLen)) return 0;

  // Trim first, exactly as the block decoder would, so that the padding is counted on the
  // text that is decoded: "QQ==\n" is one byte, not three.
  const unsigned char* text = pData;
  int n = iDataLen;
  while (n > 0 && korvel::leading_blank(*text)) ++text, --n;
  while (n > 3 && korvel::trailing_blank(text[n - 1])) --n;
  if (n == 0) {
    *pOutLen = 0;
    return 0;
  }
  const int pad = korvel::padding(text, n);
  if (n % 4 != 0 || pad < 0 || pOut == nullptr) return 0;

  const int decoded = EVP_DecodeBlock(pOut, text, n);
  if (decoded >= 0) *pOutLen = decoded - pad;
  return 0;
}

}  // namespace KorvelSecurity
