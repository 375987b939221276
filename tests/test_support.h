// SPDX-License-Identifier: Apache-2.0
// The test side's own small helpers, for the test programs, the fuzz targets, the benchmarks
// and the tool's unit test. Nothing under src/ includes this: the checks compute what they
// compare against without the library's code, so a fault there cannot hide in both.
#ifndef KORVEL_TEST_SUPPORT_H
#define KORVEL_TEST_SUPPORT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace korvel_test {

// The IV that AesEncrypt, AesDecrypt and QRCodeEncrypt build in (see the public header), as a
// reader of their formats knows it.
inline constexpr unsigned char kFixedIv[16] = {'7', 'F', '3', 'A', '9', 'C', '0', '4',
                                               'E', '1', 'B', '6', '5', 'D', '2', '8'};

// Byte strings are std::string: they hold zero bytes and compare with ==.
inline const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
inline const unsigned char* bytes_of(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
// Writable, for a string that an OpenSSL call fills.
inline unsigned char* bytes_of(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// 2 * n digits at out, from the table digits (kHexLower or kHexUpper).
inline void hex_into(char* out, const unsigned char* d, std::size_t n, const char* digits) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
}

inline std::string to_hex(const unsigned char* d, std::size_t n, const char* digits = kHexLower) {
  std::string s(2 * n, '\0');
  hex_into(s.data(), d, n, digits);
  return s;
}
inline std::string to_hex(std::string_view bytes, const char* digits = kHexLower) {
  return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digits);
}

// The bytes of hex digits of either case; false, with *out unchanged, on an odd count or a
// character that is not a hex digit.
inline bool parse_hex(std::string_view hex, std::string* out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace korvel_test

#endif
