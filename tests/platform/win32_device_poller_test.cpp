// The Win32 poller reads back pointer moves and key and button presses sent
// through the system (under wine in the cross-built suite).
#include <windows.h>

#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <functional>
#include <initializer_list>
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

// `which` tells the side button (XBUTTON1 or XBUTTON2) of MOUSEEVENTF_XDOWN
// and MOUSEEVENTF_XUP.
bool send_button(DWORD flag, DWORD which = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flag;
  input.mi.mouseData = which;
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

// The mouse-button codes among the keys (VK_LBUTTON to VK_XBUTTON2).
std::bitset<256> button_codes(const std::bitset<256>& keys) {
  std::bitset<256> buttons;
  for (int code = VK_LBUTTON; code <= VK_XBUTTON2; ++code) buttons.set(code, keys.test(code));
  return buttons;
}

std::bitset<256> codes(std::initializer_list<int> list) {
  std::bitset<256> set;
  for (int code : list) set.set(static_cast<std::size_t>(code));
  return set;
}

bool no_button(const DeviceState& s) { return !s.left && !s.right && !s.middle && button_codes(s.keys).none(); }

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

// The middle and side buttons are keys as well; the left and right buttons
// are not. Each is sent held down, then tapped between two polls, which reads
// as down for one poll.
TEST(Win32DevicePoller, ButtonsSentDownAreReadAsDown) {
  auto poller = make_device_poller();
  ASSERT_TRUE(SetCursorPos(400, 300));
  struct Case {
    const char* name;
    DWORD down, up, which;
    bool left, right, middle;
    std::bitset<256> keys;
  } cases[] = {
      {"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0, true, false, false, {}},
      {"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0, false, true, false, {}},
      {"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0, false, false, true, codes({VK_MBUTTON})},
      {"XBUTTON1", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1, false, false, false, codes({VK_XBUTTON1})},
      {"XBUTTON2", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2, false, false, false, codes({VK_XBUTTON2})},
  };
  const auto expect_case = [](const Case& c, const DeviceState& state) {
    EXPECT_EQ(state.left, c.left);
    EXPECT_EQ(state.right, c.right);
    EXPECT_EQ(state.middle, c.middle);
    EXPECT_EQ(button_codes(state.keys), c.keys);
    EXPECT_FALSE(state.other_key);
  };
  const auto any_button = [](const DeviceState& s) { return !no_button(s); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(send_button(c.down, c.which));
    const DeviceState held = poll_devices_until(*poller, any_button);
    {
      SCOPED_TRACE("held");
      expect_case(c, held);
      expect_case(c, poller->poll());
    }
    send_button(c.up, c.which);
    EXPECT_TRUE(no_button(poll_devices_until(*poller, no_button)));

    ASSERT_TRUE(send_button(c.down, c.which) && send_button(c.up, c.which));
    const DeviceState tapped = poll_devices_until(*poller, any_button);
    {
      SCOPED_TRACE("tapped");
      expect_case(c, tapped);
    }
    EXPECT_TRUE(no_button(poller->poll())) << "the tap read twice";
  }
}

}  // namespace
}  // namespace tavrin::platform
