// The program's own picture: an orange rounded square with a white pointer
// arrow and the ripple of a click, drawn in code.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin {

// The window icon's edge, in pixels.
inline constexpr int kIconSize = 64;

// The picture at `size` × `size` pixels: straight (not premultiplied) RGBA,
// 4 bytes per pixel, row by row from the top. Anti-aliased by supersampling.
std::vector<std::uint8_t> draw_icon(int size = kIconSize);

}  // namespace tavrin
