// SPDX-License-Identifier: Apache-2.0
#include "common/hex.h"

namespace korvel {
namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// One pass through a 16-digit table: no formatted print per byte, no growing string, and no
// bound to get wrong.
void render(char* out, const unsigned char* p, std::size_t n, const char* digits) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0x0f];
  }
}

std::string render(const unsigned char* p, std::size_t n, const char* digits) {
  std::string out(2 * n, '\0');
  render(&out[0], p, n, digits);
  return out;
}

// The digit's value, or -1, without a branch on the digit: a decoder whose time followed the
// mix of digits and letters would blur the reader's time, which must not tell its refusals
// apart (bench/qr_reader_timing.cpp).
int hex_value(char c) {
  const unsigned x = static_cast<unsigned char>(c);
  const unsigned digit = x - '0';             // below 10 for 0-9 only
  const unsigned letter = (x | 0x20u) - 'a';  // below 6 for a-f and A-F only
  const unsigned is_digit = digit < 10;
  const unsigned is_letter = letter < 6;
  const unsigned value = (digit & (0u - is_digit)) | ((letter + 10) & (0u - is_letter));
  return static_cast<int>(value) - static_cast<int>(1 - (is_digit | is_letter));
}

}  // namespace

std::string hex_upper(const unsigned char* p, std::size_t n) { return render(p, n, kUpper); }
std::string hex_lower(const unsigned char* p, std::size_t n) { return render(p, n, kLower); }
void hex_lower_into(char* out, const unsigned char* p, std::size_t n) { render(out, p, n, kLower); }

bool hex_decode(const char* text, std::size_t n, unsigned char* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

}  // namespace korvel
