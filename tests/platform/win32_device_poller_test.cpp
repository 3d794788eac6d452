// The Win32 poller reads back pointer moves and key and button presses sent
// through the system (under wine in the cross-built suite).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/device_poller.h"
#include "test_support.h"

namespace tavrin::platform {
namespace {

using std::chrono::milliseconds;

DeviceState poll_devices_until(DevicePoller& poller, const std::function<bool(const DeviceState&)>& pred) {
  return read_until([&] { return poller.poll(); }, pred, milliseconds(2000), milliseconds(10));
}

bool send_key(WORD virtual_key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

bool send_button(DWORD flag) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flag;
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

// Releases a key even when the test fails half-way.
class HeldKey {
 public:
  explicit HeldKey(WORD key) : key_(key) { sent_ = send_key(key_, true); }
  ~HeldKey() { send_key(key_, false); }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  bool sent() const { return sent_; }

 private:
  WORD key_;
  bool sent_ = false;
};

TEST(Win32DevicePoller, ReadsThePointerThatSetCursorPosPlaced) {
  auto poller = make_device_poller();
  for (POINT at : {POINT{123, 234}, POINT{7, 9}}) {
    const ScreenPoint expected{at.x, at.y};
    // Placed again on every try: wine, when its server outlives earlier test
    // processes, may drop a move that comes right after a new process starts.
    const DeviceState state = poll_devices_until(*poller, [&](const DeviceState& s) {
      if (s.pointer == expected) return true;
      SetCursorPos(at.x, at.y);
      return false;
    });
    EXPECT_EQ(state.pointer, std::optional<ScreenPoint>(expected));
  }
}

TEST(Win32DevicePoller, KeysSentDownAreReadAsDownAndGenericModifiersAreLeftOut) {
  auto poller = make_device_poller();
  {
    HeldKey f6(VK_F6);
    HeldKey ctrl(VK_LCONTROL);
    ASSERT_TRUE(f6.sent() && ctrl.sent());
    const DeviceState state = poll_devices_until(
        *poller, [](const DeviceState& s) { return s.keys.test(VK_F6) && s.keys.test(VK_LCONTROL); });
    EXPECT_TRUE(state.keys.test(VK_F6));
    EXPECT_TRUE(state.keys.test(VK_LCONTROL));
    EXPECT_FALSE(state.keys.test(VK_CONTROL));
    EXPECT_FALSE(state.keys.test(VK_SHIFT));
    EXPECT_FALSE(state.keys.test(VK_F7));
  }
  const DeviceState after = poll_devices_until(*poller, [](const DeviceState& s) {
    return !s.keys.test(VK_F6) && !s.keys.test(VK_LCONTROL);
  });
  EXPECT_FALSE(after.keys.test(VK_F6));
  EXPECT_FALSE(after.keys.test(VK_LCONTROL));
}

// A key pressed and let go between two polls, as a quick tap or a busy system
// delivers it, is read once as down by the next poll; one tapped before the
// poller was made is not read at all.
TEST(Win32DevicePoller, ATapBetweenTwoPollsIsReadOnceAsDown) {
  ASSERT_TRUE(send_key(VK_F9, true) && send_key(VK_F9, false));
  auto poller = make_device_poller();
  EXPECT_FALSE(poller->poll().keys.test(VK_F9)) << "a tap from before the poller";

  ASSERT_TRUE(send_key(VK_F9, true) && send_key(VK_F9, false));
  const DeviceState tapped = poll_devices_until(*poller, [](const DeviceState& s) { return s.keys.test(VK_F9); });
  EXPECT_TRUE(tapped.keys.test(VK_F9));
  EXPECT_FALSE(poller->poll().keys.test(VK_F9)) << "the tap read twice";
}

TEST(Win32DevicePoller, ButtonsSentDownAreReadAsDown) {
  auto poller = make_device_poller();
  ASSERT_TRUE(SetCursorPos(400, 300));
  struct Case {
    DWORD down, up;
    bool left, right, middle;
  } cases[] = {
      {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, true, false, false},
      {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, false, true, false},
      {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, false, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(send_button(c.down));
    const DeviceState state =
        poll_devices_until(*poller, [](const DeviceState& s) { return s.left || s.right || s.middle; });
    send_button(c.up);
    EXPECT_EQ(state.left, c.left);
    EXPECT_EQ(state.right, c.right);
    EXPECT_EQ(state.middle, c.middle);
    EXPECT_FALSE(state.keys.test(VK_LBUTTON) || state.keys.test(VK_RBUTTON));
    poll_devices_until(*poller, [](const DeviceState& s) { return !s.left && !s.right && !s.middle; });
  }
}

}  // namespace
}  // namespace tavrin::platform
