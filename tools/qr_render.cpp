// SPDX-License-Identifier: Apache-2.0
#include "qr_render.h"

namespace korvelsec {

namespace {

// Draws a symbol as text, either as block characters for a terminal or as an SVG document. The
// terminal form pairs two module rows per line, while the SVG form merges dark neighbours in a row
// into one path. Both read the symbol only through size() and is_dark().
const char* half_block(bool top_dark, bool bottom_dark) {
  if (top_dark && bottom_dark) return "\u2588";  // full block
  if (top_dark) return "\u2580";                 // upper half block
  if (bottom_dark) return "\u2584";              // lower half block
  return " ";
}

// One path of horizontal runs keeps the file small and leaves no hairline gaps between
// neighbouring modules when a viewer anti-aliases.
std::string dark_runs_path(const QrSymbol& symbol) {
  std::string path;
  for (int y = 0; y < symbol.size(); ++y) {
    for (int x = 0; x < symbol.size();) {
      if (!symbol.is_dark(x, y)) {
        ++x;
        continue;
      }
      // The run below has no bound of its own, so is_dark must be false at x == size().
      const int start = x;
      while (symbol.is_dark(x, y)) ++x;
      const std::string run = std::to_string(x - start);
      // Dark modules 2 to 4 of row 1 give "M2,1h3v1h-3z", a closed box one unit high.
      path +=
          "M" + std::to_string(start) + "," + std::to_string(y) + "h" + run + "v1h-" + run + "z";
    }
  }
  return path;
}

}  // namespace

std::string render_terminal(const QrSymbol& symbol, bool colour) {
  std::string art;
  // With an odd size the last line pairs a real row with one past the end: at size 21, y = 20 also
  // asks for row 21, which must read as light.
  for (int y = 0; y < symbol.size(); y += 2) {
    if (colour) art += "\x1b[30;107m";
    for (int x = 0; x < symbol.size(); ++x)
      art += half_block(symbol.is_dark(x, y), symbol.is_dark(x, y + 1));
    // Reset before the line break, so the background doesn't spill past the symbol.
    if (colour) art += "\x1b[0m";
    art += "\n";
  }
  return art;
}

std::string render_svg(const QrSymbol& symbol, int module_size) {
  // The viewBox counts modules, so path coordinates need no scaling: size 21 at module_size 4 is
  // 84 pixels wide.
  const std::string modules = std::to_string(symbol.size());
  const std::string pixels = std::to_string(symbol.size() * module_size);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         pixels + "\" height=\"" + pixels + "\" viewBox=\"0 0 " + modules + " " + modules +
         "\" shape-rendering=\"crispEdges\">\n"
         "<rect width=\"" +
         modules + "\" height=\"" + modules +
         "\" fill=\"#ffffff\"/>\n"
         "<path fill=\"#000000\" d=\"" +
         dark_runs_path(symbol) +
         "\"/>\n"
         "</svg>\n";
}

}  // namespace korvelsec
