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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
