// SPDX-License-Identifier: Apache-2.0
// The QR symbol drawn for a terminal, as SVG and as PNG.
#ifndef KORVELSEC_QR_RENDER_H
#define KORVELSEC_QR_RENDER_H

#include <string>

#include "qr_symbol.h"

namespace korvelsec {

// UTF-8 half blocks, two module rows per text line, dark modules drawn. With colour, each line
// sets black on bright white itself, so the symbol reads right on dark terminals too.
std::string render_terminal(const QrSymbol& symbol, bool colour);

// An SVG image of module_size pixels per module.
std::string render_svg(const QrSymbol& symbol, int module_size);

// A greyscale PNG file of module_size pixels per module (in qr_png.cpp, over libpng).
std::string render_png(const QrSymbol& symbol, int module_size);

}  // namespace korvelsec

#endif
