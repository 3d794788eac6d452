// The program's icon as files: PNG for icon themes and the .ico that windres
// links into tavrin.exe. Host-side: used by the build's generators only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin {

// One square picture as draw_icon gives it: straight RGBA, 4 bytes per pixel,
// row by row from the top.
struct IconImage {
  int size = 0;  // edge in pixels, 1 to 256
  std::vector<std::uint8_t> rgba;
};

// A PNG of the picture, 8-bit RGBA. Not compressed: the zlib stream holds
// stored blocks only, which any reader accepts.
std::vector<std::uint8_t> encode_png(const IconImage& image);

// An .ico holding every picture in the given order. A 256-pixel picture is
// stored as PNG, as Windows expects at that size; smaller ones as 32-bit BMP
// with the 1-bit mask that readers without alpha use.
std::vector<std::uint8_t> encode_ico(std::span<const IconImage> images);

}  // namespace tavrin
