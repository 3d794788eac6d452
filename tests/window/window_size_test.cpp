/*
 * Checks fit_window with a table of wanted sizes, minimum sizes and rooms, comparing both the size
 * and the minimum it returns. Width and height are cut independently, and a side whose room is
 * zero or negative counts as unknown and stays uncut.
 */
#include "window/window_size.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FitWindow, CutsEachSideAndItsMinimumToTheRoom) {
  // 540 × 640 points at least 420 × 460, in screen units at the scale noted.
  struct Case {
    const char* name;
    Extent wanted;
    Extent minimum;
    Extent room;
    WindowSize fitted;
  };
  // The minimum is cut along with the size, so it does not exceed the room: with 800 units of
  // height, a wanted 1280 and a minimum of 920 both become 800, while at 1000 the minimum stays
  // 920.
  const Case cases[] = {
      {"fits at scale 1", {540, 640}, {420, 460}, {1280, 1024}, {{540, 640}, {420, 460}}},
      {"fits exactly", {1080, 1280}, {840, 920}, {1080, 1280}, {{1080, 1280}, {840, 920}}},
      {"scale 2 on an 800-high screen: height cut below the minimum",
       {1080, 1280}, {840, 920}, {1280, 800}, {{1080, 800}, {840, 800}}},
      {"height cut above the minimum", {1080, 1280}, {840, 920}, {1280, 1000}, {{1080, 1000}, {840, 920}}},
      {"scale 2.5 on 1280 × 1024: both sides cut",
       {1350, 1600}, {1050, 1150}, {1280, 1024}, {{1280, 1024}, {1050, 1024}}},
      {"work area unknown", {1350, 1600}, {1050, 1150}, {0, 0}, {{1350, 1600}, {1050, 1150}}},
      {"only the height known", {1350, 1600}, {1050, 1150}, {0, 700}, {{1350, 700}, {1050, 700}}},
      {"frame wider than the area", {540, 640}, {420, 460}, {-20, -30}, {{540, 640}, {420, 460}}},
      {"a room of one unit", {540, 640}, {420, 460}, {1, 1}, {{1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowSize got = fit_window(c.wanted, c.minimum, c.room);
    EXPECT_EQ(got.size.width, c.fitted.size.width);
    EXPECT_EQ(got.size.height, c.fitted.size.height);
    EXPECT_EQ(got.minimum.width, c.fitted.minimum.width);
    EXPECT_EQ(got.minimum.height, c.fitted.minimum.height);
  }
}

}  // namespace
}  // namespace tavrin
