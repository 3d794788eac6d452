// The Win32 synthesizer against the system itself: moves read back with
// GetCursorPos, held buttons and keys seen by GetAsyncKeyState.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/input_synthesizer.h"
#include "test_support.h"

#include <windows.h>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

bool down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

// Polls until the state of the key is as wanted; input is processed asynchronously.
bool becomes(int virtual_key, bool want) {
  return poll_until([&] { return down(virtual_key) == want; }, 1s, 5ms);
}

std::optional<ScreenPoint> cursor() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return ScreenPoint{p.x, p.y};
}

// The cursor once it is at `wanted`, or where it is after half a second.
std::optional<ScreenPoint> lands_on(ScreenPoint wanted) {
  return read_until(cursor, [&](const std::optional<ScreenPoint>& seen) { return seen == wanted; }, 500ms,
                    5ms);
}

TEST(Win32Synthesizer, AbsoluteMovesLandOnTheExactPixel) {
  auto synthesizer = make_input_synthesizer();
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(width, 1);
  ASSERT_GT(height, 1);
  const ScreenPoint points[] = {{0, 0},           {width - 1, height - 1}, {width / 2, height / 2},
                                {123, 45},        {width - 2, 1},          {1, height - 2},
                                {width / 3, 7}};
  for (const ScreenPoint p : points) {
    ASSERT_TRUE(synthesizer->move_to(p));
    const std::optional<ScreenPoint> seen = lands_on(p);
    EXPECT_EQ(seen, std::optional(p)) << p.x << ", " << p.y << " on " << width << "x" << height;
    EXPECT_EQ(synthesizer->pointer_position(), seen);
  }
}

TEST(Win32Synthesizer, PointsOffTheScreenLandOnItsNearestEdge) {
  auto synthesizer = make_input_synthesizer();
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    ScreenPoint target;
    ScreenPoint lands;
  };
  const Case cases[] = {
      {{2147483647, -2147483647 - 1}, {width - 1, 0}},
      {{-5000, height * 100}, {0, height - 1}},
      {{width, height / 2}, {width - 1, height / 2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(synthesizer->move_to(c.target));
    EXPECT_EQ(lands_on(c.lands), std::optional(c.lands)) << c.target.x << ", " << c.target.y;
  }
}

TEST(Win32Synthesizer, HeldButtonsAreDownUntilReleased) {
  auto synthesizer = make_input_synthesizer();
  struct Case {
    PointerButton button;
    int virtual_key;
  };
  for (const Case c : {Case{PointerButton::Left, VK_LBUTTON}, Case{PointerButton::Right, VK_RBUTTON},
                       Case{PointerButton::Middle, VK_MBUTTON}}) {
    ASSERT_TRUE(synthesizer->mouse_button(c.button, Direction::Press));
    EXPECT_TRUE(becomes(c.virtual_key, true)) << c.virtual_key;
    ASSERT_TRUE(synthesizer->mouse_button(c.button, Direction::Release));
    EXPECT_TRUE(becomes(c.virtual_key, false)) << c.virtual_key;
    ASSERT_TRUE(synthesizer->mouse_button(c.button, Direction::Click));
    EXPECT_TRUE(becomes(c.virtual_key, false)) << "a click leaves the button up";
  }
}

TEST(Win32Synthesizer, HeldKeysAreDownUntilReleased) {
  auto synthesizer = make_input_synthesizer();
  struct Case {
    NamedKey key;
    int virtual_key;
  };
  for (const Case c : {Case{NamedKey::F7, VK_F7}, Case{NamedKey::Up, VK_UP},
                       Case{NamedKey::Tab, VK_TAB}, Case{NamedKey::F12, VK_F12}}) {
    ASSERT_TRUE(synthesizer->key(KeyStroke::named(c.key), Direction::Press));
    EXPECT_TRUE(becomes(c.virtual_key, true)) << c.virtual_key;
    ASSERT_TRUE(synthesizer->key(KeyStroke::named(c.key), Direction::Release));
    EXPECT_TRUE(becomes(c.virtual_key, false)) << c.virtual_key;
  }
}

TEST(Win32Synthesizer, CharactersAreAcceptedIncludingSurrogatePairs) {
  auto synthesizer = make_input_synthesizer();
  for (const char32_t c : {U'a', U'\u20ac', U'\U0001F600'}) {
    EXPECT_TRUE(synthesizer->key(KeyStroke::character(c), Direction::Click))
        << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tavrin::platform
