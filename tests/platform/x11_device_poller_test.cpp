// Drives the real X server (Xvfb under scripts/test.sh) with xdotool, and a
// second pointer with XTest, and reads it back through the X11 poller. Suites
// named X11* share the server's keyboard and pointer, so they run one at a time
// (ctest lock "x_server").
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "platform/device_poller.h"
#include "test_support.h"
#include "platform/x11_held_input.h"  // last: brings Xlib's macros

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tavrin::platform {
namespace {

using std::chrono::milliseconds;
using tavrin::x11_test::HeldInput;
using tavrin::x11_test::server_input;
using tavrin::x11_test::ServerInput;
using tavrin::x11_test::xdotool;

// Polls until pred holds for a poll, or about two seconds pass; returns the
// last state read.
DeviceState poll_devices_until(DevicePoller& poller, const std::function<bool(const DeviceState&)>& pred) {
  return read_until([&] { return poller.poll(); }, pred, milliseconds(2000), milliseconds(10));
}

bool nothing_down(const DeviceState& s) {
  return s.keys.none() && !s.left && !s.right && !s.middle && !s.other_key;
}

std::bitset<256> codes(std::initializer_list<int> list) {
  std::bitset<256> set;
  for (int code : list) set.set(static_cast<std::size_t>(code));
  return set;
}

class X11DevicePoller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server (DISPLAY is unset)";
    if (!xdotool("version")) GTEST_SKIP() << "xdotool is missing";
    poller = make_device_poller();
    ASSERT_TRUE(nothing_down(poll_devices_until(*poller, nothing_down)))
        << "something is still held down on the X server";
  }

  std::unique_ptr<DevicePoller> poller;
};

TEST_F(X11DevicePoller, KeysHeldDownReportTheirVirtualKeyCodes) {
  struct Case {
    const char* keysym;
    int code;
  } cases[] = {
      {"F6", 0x75},        {"F1", 0x70},         {"F12", 0x7B},        {"Control_L", 0xA2},
      {"Control_R", 0xA3}, {"Shift_L", 0xA0},    {"Shift_R", 0xA1},    {"Alt_L", 0xA4},
      {"Super_L", 0x5B},   {"Return", 0x0D},     {"KP_Enter", 0x0D},   {"5", 0x35},
      {"KP_5", 0x65},      {"KP_Add", 0x6B},     {"KP_Divide", 0x6F},  {"a", 0x41},
      {"z", 0x5A},         {"space", 0x20},      {"Escape", 0x1B},     {"Tab", 0x09},
      {"BackSpace", 0x08}, {"Left", 0x25},       {"Down", 0x28},       {"Prior", 0x21},
      {"Insert", 0x2D},    {"Delete", 0x2E},     {"grave", 0xC0},      {"minus", 0xBD},
      {"bracketleft", 0xDB}, {"backslash", 0xDC}, {"apostrophe", 0xDE}, {"slash", 0xBF},
      {"Alt_R", 0xA5},     {"ISO_Level3_Shift", 0xA5}, {"Super_R", 0x5C}, {"KP_Decimal", 0x6E},
      {"KP_0", 0x60},      {"KP_Equal", 0x92},   {"KP_Multiply", 0x6A}, {"KP_Subtract", 0x6D},
      {"semicolon", 0xBA}, {"equal", 0xBB},      {"comma", 0xBC},      {"period", 0xBE},
      {"Next", 0x22},      {"Home", 0x24},       {"End", 0x23},        {"Up", 0x26},
      {"Right", 0x27},
      // Caps_Lock is left out: it would toggle the lock for every later X test.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    {
      HeldInput held;
      ASSERT_TRUE(held.key_down(c.keysym));
      const DeviceState state =
          poll_devices_until(*poller, [&](const DeviceState& s) { return s.keys.any(); });
      EXPECT_EQ(state.keys, codes({c.code}));
      EXPECT_FALSE(state.other_key);
    }
    EXPECT_TRUE(nothing_down(poll_devices_until(*poller, nothing_down)));
  }
}

TEST_F(X11DevicePoller, SeveralKeysAtOnce) {
  HeldInput held;
  ASSERT_TRUE(held.key_down("Control_L"));
  ASSERT_TRUE(held.key_down("Shift_R"));
  ASSERT_TRUE(held.key_down("F8"));
  const DeviceState state =
      poll_devices_until(*poller, [](const DeviceState& s) { return s.keys.count() == 3; });
  EXPECT_TRUE(state.keys.test(0xA2));
  EXPECT_TRUE(state.keys.test(0xA1));
  EXPECT_TRUE(state.keys.test(0x77));
  EXPECT_EQ(state.keys.count(), 3u);
  EXPECT_FALSE(state.keys.test(0x10) || state.keys.test(0x11));  // generic codes never
}

// The middle and side buttons are keys as well; the left and right buttons are
// not. A button reads held at every poll while it is held, also at the polls
// that repeat the last reading (more than 25 of them pass here).
TEST_F(X11DevicePoller, MouseButtonsHeldDown) {
  struct Case {
    int button;
    bool left, middle, right;
    std::bitset<256> keys;
  } cases[] = {
      {1, true, false, false, {}},
      {2, false, true, false, codes({0x04})},
      {3, false, false, true, {}},
      {8, false, false, false, codes({0x05})},
      {9, false, false, false, codes({0x06})},
  };
  const auto any_down = [](const DeviceState& s) { return !nothing_down(s); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    {
      HeldInput held;
      ASSERT_TRUE(held.button_down(c.button));
      ASSERT_TRUE(any_down(poll_devices_until(*poller, any_down)));
      for (int poll = 0; poll < 30; ++poll) {
        SCOPED_TRACE(poll);
        const DeviceState state = poller->poll();
        EXPECT_EQ(state.left, c.left);
        EXPECT_EQ(state.middle, c.middle);
        EXPECT_EQ(state.right, c.right);
        EXPECT_EQ(state.keys, c.keys);
        EXPECT_FALSE(state.other_key);
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
    EXPECT_TRUE(nothing_down(poll_devices_until(*poller, nothing_down)));
  }
}

// A key or button pressed and let go between two polls, as a quick tap or a
// busy system delivers it, is read once as down by the next poll.
TEST_F(X11DevicePoller, ATapBetweenTwoPollsIsReadOnceAsDown) {
  struct Case {
    const char* xdotool;
    std::function<bool(const DeviceState&)> down;
  } cases[] = {
      {"key --delay 0 F9", [](const DeviceState& s) { return s.keys == codes({0x78}); }},
      {"key --delay 0 Print", [](const DeviceState& s) { return s.other_key && s.keys.none(); }},
      {"click 3", [](const DeviceState& s) { return s.right && s.keys.none(); }},
      {"click 2", [](const DeviceState& s) { return s.middle && s.keys == codes({0x04}); }},
      {"click 8", [](const DeviceState& s) { return s.keys == codes({0x05}); }},
      {"click 9", [](const DeviceState& s) { return s.keys == codes({0x06}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdotool);
    ASSERT_TRUE(xdotool(c.xdotool));
    EXPECT_TRUE(c.down(poll_devices_until(*poller, [](const DeviceState& s) { return !nothing_down(s); })))
        << "the tap was never read, or read as something else";
    EXPECT_TRUE(nothing_down(poller->poll())) << "the tap was read twice";
  }
}

int keycode_of(const char* keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const int keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XCloseDisplay(display);
  return keycode;
}

// The first keycode (from 10, which xdotool takes as a keycode) that has no
// keysym at all; 0 when every one has.
int keycode_without_keysyms() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  int per_keycode = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode),
                                     max_keycode - min_keycode + 1, &per_keycode);
  int found = 0;
  for (int keycode = std::max(min_keycode, 10); syms != nullptr && keycode <= max_keycode && found == 0;
       ++keycode) {
    const KeySym* row = syms + (keycode - min_keycode) * per_keycode;
    if (std::all_of(row, row + per_keycode, [](KeySym sym) { return sym == NoSymbol; })) found = keycode;
  }
  if (syms != nullptr) XFree(syms);
  XCloseDisplay(display);
  return found;
}

// Holds a key by its keycode (10 or more, which xdotool takes as a keycode)
// until it goes.
class HeldKeycode {
 public:
  explicit HeldKeycode(int keycode)
      : keycode_(std::to_string(keycode)), sent_(xdotool("keydown " + keycode_)) {}
  ~HeldKeycode() { xdotool("keyup " + keycode_); }
  HeldKeycode(const HeldKeycode&) = delete;
  HeldKeycode& operator=(const HeldKeycode&) = delete;
  bool sent() const { return sent_; }

 private:
  std::string keycode_;
  bool sent_;
};

// Keys that no virtual-key code reports read as some other key, both when the
// keysym has no code and when the keycode has no keysym.
TEST_F(X11DevicePoller, KeysWithoutACodeReadAsAnOtherKey) {
  const int unmapped = keycode_without_keysyms();
  ASSERT_NE(unmapped, 0) << "the server maps every keycode";
  const int keycodes[] = {keycode_of("Print"), keycode_of("Pause"), unmapped};
  for (const int keycode : keycodes) {
    SCOPED_TRACE(keycode);
    ASSERT_GE(keycode, 10);
    {
      const HeldKeycode held(keycode);
      ASSERT_TRUE(held.sent());
      const DeviceState state = poll_devices_until(*poller, [](const DeviceState& s) { return s.other_key; });
      EXPECT_TRUE(state.other_key);
      EXPECT_TRUE(state.keys.none());
    }
    EXPECT_TRUE(nothing_down(poll_devices_until(*poller, nothing_down)));
  }
}

// A pointer of its own on the server (a master device with an XTEST device of
// its own), driven through XTest on a connection that has it as its pointer:
// the buttons it presses come from another source device than xdotool's.
class SecondPointer {
 public:
  SecondPointer() : display_(XOpenDisplay(nullptr)) {
    int major = 2;
    int minor = 2;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (display_ == nullptr || !XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
      return;
    }
    char name[] = "tavrin-test-second";
    XIAddMasterInfo add{XIAddMaster, name, True, True};
    XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
    XSync(display_, False);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
      if (std::string(devices[i].name) == std::string(name) + " pointer") master_ = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    if (master_ != 0) XISetClientPointer(display_, None, master_);
    XSync(display_, False);
  }
  ~SecondPointer() {
    if (display_ == nullptr) return;
    if (master_ != 0) {
      // The server releases what the device still holds as it goes.
      XIRemoveMasterInfo remove{XIRemoveMaster, master_, XIFloating, 0, 0};
      XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    }
    XCloseDisplay(display_);
  }
  SecondPointer(const SecondPointer&) = delete;
  SecondPointer& operator=(const SecondPointer&) = delete;

  bool ready() const { return master_ != 0; }

  void button(unsigned int button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
  int master_ = 0;
};

// A side button held on one mouse stays held while another mouse (here the
// XTEST device that xdotool and the program's own clicks use) presses and lets
// go of the same button.
TEST_F(X11DevicePoller, ASideButtonHeldOnOneDeviceStaysHeldWhileAnotherTapsIt) {
  SecondPointer second;
  ASSERT_TRUE(second.ready()) << "no second pointer (XInput 2 is missing)";
  const auto back_held = [](const DeviceState& s) { return s.keys == codes({0x05}); };
  second.button(8, true);
  ASSERT_TRUE(back_held(poll_devices_until(*poller, back_held)));
  ASSERT_TRUE(xdotool("click 8"));
  for (int poll = 0; poll < 30; ++poll) {
    SCOPED_TRACE(poll);
    EXPECT_TRUE(back_held(poller->poll()));
    std::this_thread::sleep_for(milliseconds(10));
  }
  second.button(8, false);
  EXPECT_TRUE(nothing_down(poll_devices_until(*poller, nothing_down)));
}

TEST_F(X11DevicePoller, PointerPosition) {
  for (ScreenPoint at : {ScreenPoint{123, 456}, ScreenPoint{0, 0}, ScreenPoint{1000, 7}}) {
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)));
    const DeviceState state =
        poll_devices_until(*poller, [&](const DeviceState& s) { return s.pointer == at; });
    EXPECT_EQ(state.pointer, std::optional<ScreenPoint>(at));
  }
}

// Polls until pred holds, at most `limit` times; returns how many polls it took
// (limit + 1 when it never held).
int polls_until(DevicePoller& poller, int limit, const std::function<bool(const DeviceState&)>& pred) {
  for (int n = 1; n <= limit; ++n) {
    if (pred(poller.poll())) return n;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return limit + 1;
}

// What the server itself reports, on a connection of the test's own: xdotool
// may return before the server has handled what it sent.
class ServerView {
 public:
  ServerView() : display_(XOpenDisplay(nullptr)) {}
  ~ServerView() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ServerView(const ServerView&) = delete;
  ServerView& operator=(const ServerView&) = delete;

  bool key_down(const char* keysym) const {
    return server_input(display_).key_down(XKeysymToKeycode(display_, XStringToKeysym(keysym)));
  }
  bool pointer_at(ScreenPoint at) const {
    const ServerInput input = server_input(display_);
    return input.x == at.x && input.y == at.y;
  }

 private:
  Display* display_;
};

// Between readings a poll repeats the last one unless raw input events came: a
// key going down is seen at once, while a pointer warped by a program (xdotool
// mousemove sends no raw event) waits for the next reading, at most 25 polls on.
// The polls are counted from the moment the server has the change.
TEST_F(X11DevicePoller, InputIsSeenAtOnceAndAWarpedPointerWithinTwentyFivePolls) {
  const ServerView server;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    {
      HeldInput held;
      ASSERT_TRUE(held.key_down("F9"));
      ASSERT_TRUE(poll_until([&] { return server.key_down("F9"); }, milliseconds(2000), milliseconds(1)));
      EXPECT_LE(polls_until(*poller, 100, [](const DeviceState& s) { return s.keys.test(0x78); }), 3);
    }
    ASSERT_TRUE(poll_until([&] { return !server.key_down("F9"); }, milliseconds(2000), milliseconds(1)));
    EXPECT_LE(polls_until(*poller, 100, nothing_down), 3);

    const ScreenPoint at{200 + round, 300};
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)));
    ASSERT_TRUE(poll_until([&] { return server.pointer_at(at); }, milliseconds(2000), milliseconds(1)));
    EXPECT_LE(polls_until(*poller, 100, [&](const DeviceState& s) { return s.pointer == at; }), 26);
  }
}

// A server that goes away must not take the program with it (Xlib's default
// I/O error handler would end the process): polls then report nothing.
TEST(X11DevicePollerLostServer, PollsReportNothingOnceTheServerIsGone) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is missing";
  int number = 200 + static_cast<int>(getpid() % 500);
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
    ++number;
  }
  const std::string display = ":" + std::to_string(number);
  const std::string pid_file = "/tmp/tavrin-lost-server-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("Xvfb " + display + " -nolisten tcp >/dev/null 2>&1 & echo $! >" +
                         pid_file).c_str()),
            0);
  pid_t server = 0;
  std::ifstream(pid_file) >> server;
  std::filesystem::remove(pid_file);
  ASSERT_GT(server, 0);
  struct Killer {
    pid_t pid;
    ~Killer() { kill(pid, SIGKILL); }
  } killer{server};

  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(socket); }, milliseconds(3000),
                         milliseconds(10)));

  // The other tests of this process go on with the shared server.
  struct RestoreDisplay {
    std::string previous = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ~RestoreDisplay() {
      if (previous.empty()) {
        unsetenv("DISPLAY");
      } else {
        setenv("DISPLAY", previous.c_str(), 1);
      }
    }
  } restore_display;
  ASSERT_EQ(setenv("DISPLAY", display.c_str(), 1), 0);
  auto poller = make_device_poller();
  DeviceState state = poll_devices_until(*poller, [](const DeviceState& s) { return s.pointer.has_value(); });
  ASSERT_TRUE(state.pointer.has_value()) << "the private server did not answer";

  kill(server, SIGKILL);
  std::this_thread::sleep_for(milliseconds(100));
  for (int i = 0; i < 3; ++i) {
    state = poller->poll();
    EXPECT_FALSE(state.pointer.has_value());
    EXPECT_TRUE(nothing_down(state));
  }
}

}  // namespace
}  // namespace tavrin::platform
