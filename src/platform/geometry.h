#pragma once

#include <cstdint>

namespace tavrin::platform {

// A screen position in pixels; the origin is the top-left corner of the primary screen.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ScreenPoint&) const = default;
};

}  // namespace tavrin::platform
