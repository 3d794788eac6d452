#include "ui/icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tavrin {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const std::vector<std::uint8_t>& image, int size, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
  return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

TEST(Icon, IsStraightRgbaRowsWithAnOrangeFieldAWhiteArrowAndSmoothEdges) {
  const std::vector<std::uint8_t> image = draw_icon();
  ASSERT_EQ(image.size(), 16384U);  // 64 × 64 × 4

  EXPECT_EQ(pixel(image, 64, 0, 0)[3], 0) << "the rounded corner is transparent";
  EXPECT_EQ(pixel(image, 64, 63, 63)[3], 0);
  EXPECT_EQ(pixel(image, 64, 56, 10), (Rgba{234, 108, 32, 255})) << "the field, top right";
  EXPECT_EQ(pixel(image, 64, 30, 35), (Rgba{255, 255, 255, 255})) << "inside the arrow";

  // Anti-aliased: the square's outline fades out, and the arrow's blends into
  // the field with colours between orange and white at full opacity.
  bool soft_outline = false;
  bool blended_colour = false;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgba p = pixel(image, 64, x, y);
      if (p[3] > 0 && p[3] < 255) soft_outline = true;
      if (p[3] == 255 && p[1] > 108 && p[1] < 255) blended_colour = true;
      // Straight alpha: a pixel the square touches keeps the field's colour or lighter.
      if (p[3] > 0) {
        EXPECT_GE(p[0], 234) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(soft_outline);
  EXPECT_TRUE(blended_colour);
}

TEST(Icon, ScalesToOtherSizes) {
  for (const int size : {16, 32, 256}) {
    const auto image = draw_icon(size);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size) * size * 4);
    EXPECT_EQ(pixel(image, size, 0, 0)[3], 0) << size;
    EXPECT_EQ(pixel(image, size, size / 2, size / 2)[3], 255) << size;
  }
}

}  // namespace
}  // namespace tavrin
