// The window's size and its smallest size on a monitor that may be too small for
// them. Pure: the window shell measures, this decides.
#pragma once

#include <algorithm>
#include <utility>

namespace tavrin {

struct Extent {
  int width = 0;
  int height = 0;

  friend bool operator==(const Extent&, const Extent&) = default;
};

struct WindowSize {
  Extent size;
  Extent minimum;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// All in GLFW screen coordinates. `room` is the monitor's work area less the
// window's frame; a side of 0 or less is one the platform could not tell and
// limits nothing. Each side is cut to the room on its own, and the minimum with
// it, so that the whole window, title bar included, stays on the monitor where it
// can be moved and closed. A side never goes below one unit.
constexpr WindowSize fit_window(Extent wanted, Extent minimum, Extent room) {
  const auto fit = [](int want, int least, int space) {
    const int side = space > 0 ? std::min(want, space) : want;
    return std::pair{std::max(side, 1), std::clamp(least, 1, std::max(side, 1))};
  };
  const auto [width, min_width] = fit(wanted.width, minimum.width, room.width);
  const auto [height, min_height] = fit(wanted.height, minimum.height, room.height);
  return {{width, height}, {min_width, min_height}};
}

}  // namespace tavrin
