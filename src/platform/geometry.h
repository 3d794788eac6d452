#pragma once

#include <cstdint>

namespace tavrin::platform {

// A screen position in pixels over every monitor. On Windows the origin is the
// top-left corner of the primary monitor, with negative positions left of and
// above it; on X11 it is the top-left corner of the root window.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ScreenPoint&) const = default;
};

// A window's outer rectangle on the screen.
struct WindowRect {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
};

}  // namespace tavrin::platform
