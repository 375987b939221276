#include "qr_render.h"

namespace korvelsec {

namespace {

const char* halfBlock(bool topDark, bool bottomDark) {
  if (topDark && bottomDark) return "\u2588";  // full block
  if (topDark) return "\u2580";                // upper half block
  if (bottomDark) return "\u2584";             // lower half block
  return " ";
}

// One path of horizontal runs keeps the file small and leaves no hairline gaps between
// neighbouring modules when a viewer anti-aliases.
std::string darkRunsPath(const QrSymbol& symbol) {
  std::string path;
  for (int y = 0; y < symbol.size(); ++y) {
    for (int x = 0; x < symbol.size();) {
      if (!symbol.isDark(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (symbol.isDark(x, y)) ++x;
      const std::string run = std::to_string(x - start);
      path +=
          "M" + std::to_string(start) + "," + std::to_string(y) + "h" + run + "v1h-" + run + "z";
    }
  }
  return path;
}

}  // namespace

std::string renderTerminal(const QrSymbol& symbol, bool colour) {
  std::string art;
  for (int y = 0; y < symbol.size(); y += 2) {
    if (colour) art += "\x1b[30;107m";
    for (int x = 0; x < symbol.size(); ++x)
      art += halfBlock(symbol.isDark(x, y), symbol.isDark(x, y + 1));
    if (colour) art += "\x1b[0m";
    art += "\n";
  }
  return art;
}

std::string renderSvg(const QrSymbol& symbol, int moduleSize) {
  const std::string modules = std::to_string(symbol.size());
  const std::string pixels = std::to_string(symbol.size() * moduleSize);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         pixels + "\" height=\"" + pixels + "\" viewBox=\"0 0 " + modules + " " + modules +
         "\" shape-rendering=\"crispEdges\">\n"
         "<rect width=\"" +
         modules + "\" height=\"" + modules +
         "\" fill=\"#ffffff\"/>\n"
         "<path fill=\"#000000\" d=\"" +
         darkRunsPath(symbol) +
         "\"/>\n"
         "</svg>\n";
}

}  // namespace korvelsec
