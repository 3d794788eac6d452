// The Win32 synthesizer against the system itself: moves read back with
// GetCursorPos, held buttons and keys seen by GetAsyncKeyState.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <ostream>
#include <vector>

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

std::vector<RECT> monitors() {
  std::vector<RECT> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, LPRECT rect, LPARAM list) {
        reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// On every monitor, whichever is primary: its corners, its centre and a few
// pixels between. Left of or above the primary, positions are negative.
TEST(Win32Synthesizer, AbsoluteMovesLandOnTheExactPixelOfEveryMonitor) {
  auto synthesizer = make_input_synthesizer();
  const std::vector<RECT> screens = monitors();
  ASSERT_FALSE(screens.empty());
  // Run on the X server with two monitors, the system must see both.
  if (const char* expected = std::getenv("TAVRIN_EXPECT_MONITORS")) {
    ASSERT_EQ(screens.size(), static_cast<std::size_t>(std::atoi(expected)));
  }
  for (const RECT& m : screens) {
    const LONG w = m.right - m.left;
    const LONG h = m.bottom - m.top;
    ASSERT_GT(w, 1);
    ASSERT_GT(h, 1);
    const ScreenPoint points[] = {{m.left, m.top},           {m.right - 1, m.bottom - 1},
                                  {m.left + w / 2, m.top + h / 2}, {m.left + 123, m.top + 45},
                                  {m.right - 2, m.top + 1},  {m.left + 1, m.bottom - 2},
                                  {m.left + w / 3, m.top + 7}};
    for (const ScreenPoint p : points) {
      ASSERT_TRUE(synthesizer->move_to(p));
      const std::optional<ScreenPoint> seen = lands_on(p);
      EXPECT_EQ(seen, std::optional(p)) << p.x << ", " << p.y << " on the monitor at " << m.left << ", "
                                        << m.top << ", " << w << "x" << h;
      EXPECT_EQ(synthesizer->pointer_position(), seen);
    }
  }
  EXPECT_EQ(synthesizer->primary_origin(), (ScreenPoint{0, 0})) << "positions count from the primary";
}

// Beyond the left and right ends of the desktop, at the height of the
// primary's middle, and above the primary's middle where no monitor is above
// it: points that the nearest edge of every layout tried here has a monitor at.
TEST(Win32Synthesizer, PointsBeyondTheDesktopLandOnItsNearestEdge) {
  auto synthesizer = make_input_synthesizer();
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int centre_x = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int middle = GetSystemMetrics(SM_CYSCREEN) / 2;
  struct Case {
    ScreenPoint target;
    ScreenPoint lands;
  };
  const Case cases[] = {
      {{2147483647, middle}, {right, middle}},
      {{-2147483647 - 1, middle}, {left, middle}},
      {{right + 1, middle}, {right, middle}},
      {{left - 5000, middle}, {left, middle}},
      {{centre_x, -2147483647 - 1}, {centre_x, top}},
  };
  ASSERT_EQ(top, 0) << "a monitor above the primary: the last case does not hold";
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

// A window of the test's own, in front with the focus and the pointer over
// it, that keeps the WM_MOUSEWHEEL it takes: the delta and the point.
class WheelWindow {
 public:
  struct Turn {
    int delta;
    ScreenPoint at;
    bool operator==(const Turn&) const = default;
  };

  WheelWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(WS_EX_TOPMOST, kClass, L"Wheel", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                              nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetForegroundWindow(window_);
    SetFocus(window_);
    SetCursorPos(250, 180);
    read(100ms);
  }
  ~WheelWindow() {
    DestroyWindow(window_);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  WheelWindow(const WheelWindow&) = delete;
  WheelWindow& operator=(const WheelWindow&) = delete;

  bool ready() const { return window_ != nullptr; }

  // The turns that arrive within `span`, in order.
  std::vector<Turn> read(std::chrono::milliseconds span) {
    turns_.clear();
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(5);
    }
    return turns_;
  }

 private:
  static constexpr const wchar_t* kClass = L"TavrinWheelTest";

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WheelWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_MOUSEWHEEL && self != nullptr) {
      self->turns_.push_back(
          {GET_WHEEL_DELTA_WPARAM(wparam), {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))}});
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  std::vector<Turn> turns_;
};

std::ostream& operator<<(std::ostream& out, const WheelWindow::Turn& turn) {
  return out << "{" << turn.delta << " at " << turn.at.x << ", " << turn.at.y << "}";
}

TEST(Win32Synthesizer, WheelNotchesArriveAsOneDeltaEach) {
  WheelWindow window;
  ASSERT_TRUE(window.ready());
  auto synthesizer = make_input_synthesizer();
  for (const std::int32_t notches : {3, -2, 1, 0}) {
    ASSERT_TRUE(synthesizer->wheel(notches)) << notches;
    const WheelWindow::Turn turn{notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA, {250, 180}};
    EXPECT_EQ(window.read(300ms), std::vector<WheelWindow::Turn>(static_cast<std::size_t>(std::abs(notches)), turn))
        << notches << " notches";
  }
}

// A key as raw input reports it to the programs that read the keyboard as
// games do: the scan code ("make code"), whether it is an extended key, the
// direction and the virtual key.
struct RawKey {
  USHORT make;
  bool extended;
  bool up;
  USHORT vkey;

  bool operator==(const RawKey&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RawKey& key) {
  return out << std::hex << "{make 0x" << key.make << (key.extended ? " E0" : "") << (key.up ? " up" : " down")
             << " vk 0x" << key.vkey << "}" << std::dec;
}

RawKey down_key(USHORT make, USHORT vkey, bool extended = false) { return {make, extended, false, vkey}; }
RawKey up_key(USHORT make, USHORT vkey, bool extended = false) { return {make, extended, true, vkey}; }

// A window of the test's own that registers for the keyboard's raw input even
// while another window is in front (RIDEV_INPUTSINK), and takes the focus so
// that its layout is the one keys are looked up in.
class RawKeyboard {
 public:
  RawKeyboard() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(WS_EX_TOPMOST, kClass, L"Raw keyboard", WS_POPUP | WS_VISIBLE, 40, 40, 200,
                              200, nullptr, nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const RAWINPUTDEVICE keyboard{0x01, 0x06, RIDEV_INPUTSINK, window_};  // generic desktop, keyboard
    registered_ = RegisterRawInputDevices(&keyboard, 1, sizeof keyboard) != 0;
    SetForegroundWindow(window_);
    SetFocus(window_);
    read(100ms);
  }
  ~RawKeyboard() {
    const RAWINPUTDEVICE keyboard{0x01, 0x06, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&keyboard, 1, sizeof keyboard);
    DestroyWindow(window_);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  bool ready() const { return window_ != nullptr && registered_; }

  // The keys that arrive within `span`, in order.
  std::vector<RawKey> read(std::chrono::milliseconds span) {
    keys_.clear();
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(5);
    }
    return keys_;
  }

 private:
  static constexpr const wchar_t* kClass = L"TavrinRawKeyboardTest";

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INPUT) {
      auto* self = reinterpret_cast<RawKeyboard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      RAWINPUT input{};
      UINT size = sizeof input;
      if (self != nullptr &&
          GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &input, &size,
                          sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
          input.header.dwType == RIM_TYPEKEYBOARD) {
        const RAWKEYBOARD& k = input.data.keyboard;
        self->keys_.push_back(RawKey{k.MakeCode, (k.Flags & RI_KEY_E0) != 0, (k.Flags & RI_KEY_BREAK) != 0, k.VKey});
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  bool registered_ = false;
  std::vector<RawKey> keys_;
};

// Scan codes of the US layout, which wine takes from the X server's keyboard.
TEST(Win32Synthesizer, KeysGoOutWithTheirScanCodesAsAKeyboardSendsThem) {
  RawKeyboard raw;
  ASSERT_TRUE(raw.ready());
  auto synthesizer = make_input_synthesizer();
  constexpr USHORT kShift = 0x2A;
  struct Case {
    const char* what;
    KeyStroke stroke;
    std::vector<RawKey> keys;
  };
  const Case cases[] = {
      {"e", KeyStroke::character(U'e'), {down_key(0x12, 'E'), up_key(0x12, 'E')}},
      {"z", KeyStroke::character(U'z'), {down_key(0x2C, 'Z'), up_key(0x2C, 'Z')}},
      {"7", KeyStroke::character(U'7'), {down_key(0x08, '7'), up_key(0x08, '7')}},
      {"space", KeyStroke::character(U' '), {down_key(0x39, VK_SPACE), up_key(0x39, VK_SPACE)}},
      {"F6", KeyStroke::named(NamedKey::F6), {down_key(0x40, VK_F6), up_key(0x40, VK_F6)}},
      {"Enter", KeyStroke::named(NamedKey::Enter), {down_key(0x1C, VK_RETURN), up_key(0x1C, VK_RETURN)}},
      {"Up", KeyStroke::named(NamedKey::Up), {down_key(0x48, VK_UP, true), up_key(0x48, VK_UP, true)}},
      {"Left", KeyStroke::named(NamedKey::Left), {down_key(0x4B, VK_LEFT, true), up_key(0x4B, VK_LEFT, true)}},
      // Only with Shift on this layout: Shift goes down around the key.
      {"E", KeyStroke::character(U'E'),
       {down_key(kShift, VK_SHIFT), down_key(0x12, 'E'), up_key(0x12, 'E'), up_key(kShift, VK_SHIFT)}},
      {"!", KeyStroke::character(U'!'),
       {down_key(kShift, VK_SHIFT), down_key(0x02, '1'), up_key(0x02, '1'), up_key(kShift, VK_SHIFT)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(synthesizer->key(c.stroke, Direction::Click)) << c.what;
    std::vector<RawKey> seen = raw.read(150ms);
    // Shift may be reported by its own side's code or the generic one.
    for (RawKey& key : seen) {
      if (key.vkey == VK_LSHIFT) key.vkey = VK_SHIFT;
    }
    EXPECT_EQ(seen, c.keys) << c.what;
  }
}

TEST(Win32Synthesizer, AHeldKeyStaysDownUntilItsReleaseWhateverCameBetween) {
  RawKeyboard raw;
  ASSERT_TRUE(raw.ready());
  auto synthesizer = make_input_synthesizer();
  ASSERT_TRUE(synthesizer->key(KeyStroke::character(U'a'), Direction::Press));
  EXPECT_EQ(raw.read(300ms), std::vector<RawKey>{down_key(0x1E, 'A')});
  EXPECT_TRUE(down('A'));
  ASSERT_TRUE(synthesizer->key(KeyStroke::character(U'a'), Direction::Release));
  EXPECT_EQ(raw.read(150ms), std::vector<RawKey>{up_key(0x1E, 'A')});
  EXPECT_TRUE(becomes('A', false));
}

// A character that no key of the layout types (or only with AltGr or a dead
// key) still goes out, as a Unicode packet that puts no key down: raw input
// sees no virtual key for it, if anything.
TEST(Win32Synthesizer, CharactersWithoutAKeyGoAsUnicode) {
  RawKeyboard raw;
  ASSERT_TRUE(raw.ready());
  auto synthesizer = make_input_synthesizer();
  for (const char32_t c : {U'\u00e9', U'\u20ac', U'\U0001F600'}) {
    EXPECT_TRUE(synthesizer->key(KeyStroke::character(c), Direction::Click)) << static_cast<unsigned>(c);
    for (const RawKey& key : raw.read(150ms)) {
      EXPECT_TRUE(key.vkey == 0 || key.vkey == VK_PACKET) << key << " for " << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
}  // namespace tavrin::platform
