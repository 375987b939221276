// SPDX-License-Identifier: Apache-2.0
#include "common/hex.h"

#include "common/constant_time.h"

namespace korvel {
namespace {

// What a nibble past 9 adds to '0' + v to reach its letter: 'a' - '0' - 10, 'A' - '0' - 10.
constexpr unsigned kLowerGap = 39;
constexpr unsigned kUpperGap = 7;

// One pass, no formatted print per byte, no growing string, and no bound to get wrong.
void render(char* out, const unsigned char* p, std::size_t n, unsigned gap) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned digits = hex_digits(p[i], gap);
    out[2 * i] = static_cast<char>(digits >> 8);
    out[2 * i + 1] = static_cast<char>(digits & 0xff);
  }
}

std::string render(const unsigned char* p, std::size_t n, unsigned gap) {
  std::string out(2 * n, '\0');
  render(&out[0], p, n, gap);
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

// A table of the 16 digits would be indexed by the secret nibbles (the token's AES key is
// rendered here), and only the link order keeps it in one cache line. '0' to '9' and the six
// letters are each contiguous, so a digit is '0' + v plus the gap to the letters under a mask
// of whether v is past 9, as the code alphabet does it (codes/rand_code.cpp).
unsigned hex_digits(unsigned byte, unsigned gap) {
  const unsigned high = (byte >> 4) & 0x0f, low = byte & 0x0f;
  const unsigned high_digit = '0' + high + (mask_lt(9, high) & gap);
  const unsigned low_digit = '0' + low + (mask_lt(9, low) & gap);
  return (high_digit << 8) | low_digit;
}

std::string hex_upper(const unsigned char* p, std::size_t n) { return render(p, n, kUpperGap); }
std::string hex_lower(const unsigned char* p, std::size_t n) { return render(p, n, kLowerGap); }
void hex_lower_into(char* out, const unsigned char* p, std::size_t n) {
  render(out, p, n, kLowerGap);
}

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
