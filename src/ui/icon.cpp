#include "ui/icon.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "ui/theme.h"

namespace tavrin {
namespace {

// The design lives on a 64 × 64 grid; other sizes scale it.
constexpr float kGrid = 64.0F;

struct Point {
  float x;
  float y;
};

// The arrow, its tip at the top left, as the classic pointer shape.
constexpr std::array<Point, 7> kArrow = {{
    {22.0F, 17.0F},
    {22.0F, 49.0F},
    {30.0F, 41.0F},
    {36.0F, 54.0F},
    {42.0F, 51.0F},
    {36.0F, 38.5F},
    {47.0F, 38.5F},
}};

// Distance outside a rounded square filling the grid with a small margin.
float rounded_square_distance(Point p) {
  constexpr float kHalf = 30.0F;
  constexpr float kRadius = 13.0F;
  const float qx = std::abs(p.x - 32.0F) - (kHalf - kRadius);
  const float qy = std::abs(p.y - 32.0F) - (kHalf - kRadius);
  const float outside = std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F));
  return outside + std::min(std::max(qx, qy), 0.0F) - kRadius;
}

bool in_arrow(Point p) {
  bool inside = false;
  for (std::size_t i = 0, j = kArrow.size() - 1; i < kArrow.size(); j = i++) {
    const Point a = kArrow[i];
    const Point b = kArrow[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

// Two arcs around the arrow's tip, on the side away from the arrow.
bool in_ripple(Point p) {
  const float dx = p.x - kArrow[0].x;
  const float dy = p.y - kArrow[0].y;
  if (dx > 2.5F && dy > 2.5F) return false;  // the arrow's own quarter
  const float r = std::hypot(dx, dy);
  return (r >= 6.5F && r <= 9.0F) || (r >= 12.5F && r <= 15.0F);
}

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  assert(size > 0);
  constexpr int kSamples = 8;  // per axis and pixel
  constexpr std::array<float, 3> kSquare = {
      static_cast<float>(channel(kAccent, IM_COL32_R_SHIFT)),
      static_cast<float>(channel(kAccent, IM_COL32_G_SHIFT)),
      static_cast<float>(channel(kAccent, IM_COL32_B_SHIFT))};
  const float unit = kGrid / static_cast<float>(size);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int square = 0;
      int white = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(static_cast<float>(px) + (sx + 0.5F) / kSamples) * unit,
                        (static_cast<float>(py) + (sy + 0.5F) / kSamples) * unit};
          if (rounded_square_distance(p) > 0.0F) continue;
          ++square;
          // The arrow and its ripple sit a little off the grid's centre; nudge them back.
          const Point q{p.x - 4.0F, p.y - 3.0F};
          if (in_arrow(q) || in_ripple(q)) ++white;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      if (square == 0) continue;  // fully transparent, colour irrelevant
      // Colour over the covered samples only: straight alpha keeps the edge's colour.
      const float w = static_cast<float>(white) / static_cast<float>(square);
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(std::lround(kSquare[c] + (255.0F - kSquare[c]) * w));
      }
      out[3] = static_cast<std::uint8_t>(std::lround(255.0F * square / (kSamples * kSamples)));
    }
  }
  return rgba;
}

}  // namespace tavrin
