// The fakes that the engine's and the window's tests drive: what they record
// of a wheel turn, which those tests read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fake_input_synthesizer.h"
#include "platform/fake_window_finder.h"

namespace tavrin::platform {
namespace {

struct Turn {
  std::int32_t notches;
  ScreenPoint at;
  bool operator==(const Turn&) const = default;
};

std::vector<Turn> turns(const std::vector<InputEvent>& events) {
  std::vector<Turn> out;
  for (const InputEvent& event : wheels_only(events)) out.push_back({event.notches, event.point});
  return out;
}

TEST(FakeInput, RecordsEachWheelTurnWhereThePointerIs) {
  const auto fake = FakeInput::create();
  const auto synthesizer = fake->make();
  fake->set_pointer(ScreenPoint{10, 20});
  ASSERT_TRUE(synthesizer->wheel(3));
  ASSERT_TRUE(synthesizer->wheel(0));
  ASSERT_TRUE(synthesizer->move_to({5, 6}));
  ASSERT_TRUE(synthesizer->wheel(-2));
  fake->set_failing(true);
  EXPECT_FALSE(synthesizer->wheel(1)) << "refused, and recorded still";

  EXPECT_EQ(turns(fake->events()), (std::vector<Turn>{{3, {10, 20}}, {-2, {5, 6}}, {1, {5, 6}}}));
  EXPECT_EQ(wheel_notches(fake->events()), 2);
  EXPECT_EQ(click_count(fake->events()), 0u) << "a turn is no click";
}

// Each input into a window keeps its own pointer, which starts at the
// client area's corner; nothing reaches the screen.
TEST(FakeWindows, RecordsEachWheelTurnAtItsInputsOwnPointer) {
  const auto screen = FakeInput::create();
  const auto windows = FakeWindows::create(screen);
  const WindowHandle window = windows->add({"Title", "Klass", "program"}, ClientArea{{100, 100}, 200, 100});
  const auto finder = windows->make();
  const auto first = finder->input_for(window);
  const auto second = finder->input_for(window);

  ASSERT_TRUE(first->wheel(2));
  ASSERT_TRUE(second->move_to({30, 40}));
  ASSERT_TRUE(first->wheel(-1));
  ASSERT_TRUE(second->wheel(1));
  EXPECT_EQ(turns(windows->received(window)), (std::vector<Turn>{{2, {0, 0}}, {-1, {0, 0}}, {1, {30, 40}}}));
  EXPECT_TRUE(screen->events().empty());

  windows->remove(window);
  EXPECT_FALSE(first->wheel(1));
  EXPECT_EQ(first->fault(), DeliveryFault::WindowGone);
  EXPECT_FALSE(first->wheel(0)) << "once gone, every call fails";
}

}  // namespace
}  // namespace tavrin::platform
