// SPDX-License-Identifier: Apache-2.0
// A QR symbol for a text: the square of dark and light modules, quiet zone included.
#ifndef KORVELSEC_QR_SYMBOL_H
#define KORVELSEC_QR_SYMBOL_H

#include <string>
#include <vector>

namespace korvelsec {

class QrSymbol {
 public:
  // Error-correction level M, a quiet zone of 4 modules on every side. Fails with status 1
  // when libqrencode cannot encode the text.
  static QrSymbol encode(const std::string& text);

  // Modules per side, quiet zone included.
  int size() const { return size_; }
  // Outside the square counts as light, like the quiet zone.
  bool is_dark(int x, int y) const;

 private:
  QrSymbol(int size, std::vector<bool> dark) : size_(size), dark_(std::move(dark)) {}

  int size_;
  std::vector<bool> dark_;  // row by row
};

}  // namespace korvelsec

#endif
