// SPDX-License-Identifier: Apache-2.0
#include <png.h>

#include <cstring>
#include <vector>

#include "failure.h"
#include "qr_render.h"

namespace korvelsec {

namespace {

// Makes a greyscale PNG in memory. The modules are first spread into a buffer of one byte per
// pixel, which libpng then goes over twice, once to measure the file and once to write it.
constexpr png_byte kDark = 0;
constexpr png_byte kLight = 255;

std::vector<png_byte> grey_pixels(const QrSymbol& symbol, int module_size) {
  const int side = symbol.size() * module_size;
  std::vector<png_byte> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  // Integer division gives a module's whole block of pixels one value: with module_size 4, x from
  // 4 to 7 reads column 1.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      pixels[static_cast<std::size_t>(y * side + x)] =
          symbol.is_dark(x / module_size, y / module_size) ? kDark : kLight;
  return pixels;
}

}  // namespace

// libpng's simplified interface reports errors by its result, so no setjmp is needed here.
std::string render_png(const QrSymbol& symbol, int module_size) {
  const std::vector<png_byte> pixels = grey_pixels(symbol, module_size);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(symbol.size() * module_size);
  image.height = image.width;
  image.format = PNG_FORMAT_GRAY;

  png_alloc_size_t length = 0;
  // This macro takes the image itself, not its address. The row stride of 0 means tightly packed
  // rows, as grey_pixels lays them out.
  if (!png_image_write_get_memory_size(image, length, 0, pixels.data(), 0, nullptr))
    fail_operation(std::string("cannot make the PNG image: ") + image.message);
  std::string file(length, '\0');
  if (!png_image_write_to_memory(&image, file.data(), &length, 0, pixels.data(), 0, nullptr))
    fail_operation(std::string("cannot make the PNG image: ") + image.message);
  file.resize(length);
  return file;
}

}  // namespace korvelsec
