// The QR symbol drawn for a terminal, as SVG and as PNG.
#ifndef KORVELSEC_QR_RENDER_H
#define KORVELSEC_QR_RENDER_H

#include <string>

#include "qr_symbol.h"

namespace korvelsec {

// UTF-8 half blocks, two module rows per text line, dark modules drawn. With colour, each line
// sets black on bright white itself, so the symbol reads right on dark terminals too.
std::string renderTerminal(const QrSymbol& symbol, bool colour);

// An SVG image of moduleSize pixels per module.
std::string renderSvg(const QrSymbol& symbol, int moduleSize);

// A greyscale PNG file of moduleSize pixels per module (in qr_png.cpp, over libpng).
std::string renderPng(const QrSymbol& symbol, int moduleSize);

}  // namespace korvelsec

#endif
