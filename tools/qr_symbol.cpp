// SPDX-License-Identifier: Apache-2.0
#include "qr_symbol.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "failure.h"

namespace korvelsec {

namespace {

// Scanners need this much light margin around the symbol to find it.
constexpr int kQuietZone = 4;

struct QrcodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QrSymbol QrSymbol::encode(const std::string& text) {
  // Case-sensitive: otherwise libqrencode upper-cases letters to fit its alphanumeric mode,
  // and the salt and the hex token would not scan back as they were.
  const std::unique_ptr<QRcode, QrcodeFree> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) fail_operation(std::string("cannot make the QR symbol: ") + std::strerror(errno));

  const int width = code->width;
  const int size = width + 2 * kQuietZone;
  std::vector<bool> dark(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), false);
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bit 0 of each libqrencode module byte says dark; the others describe its role.
      const unsigned char module = code->data[y * width + x];
      const auto at = static_cast<std::size_t>((y + kQuietZone) * size + x + kQuietZone);
      dark[at] = (module & 1U) != 0;
    }
  }
  return QrSymbol(size, std::move(dark));
}

bool QrSymbol::is_dark(int x, int y) const {
  if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
  return dark_[static_cast<std::size_t>(y * size_ + x)];
}

}  // namespace korvelsec
