#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/input_synthesizer.h"

namespace tavrin::platform {

namespace {

// Virtual-key code, and whether the key is one of the extended keys (the arrow
// keys) whose scan code carries the 0xE0 prefix.
struct VirtualKey {
  WORD code;
  bool extended;
};

VirtualKey named_virtual_key(NamedKey key) {
  switch (key) {
    case NamedKey::Space: return {VK_SPACE, false};
    case NamedKey::Enter: return {VK_RETURN, false};
    case NamedKey::Tab: return {VK_TAB, false};
    case NamedKey::Escape: return {VK_ESCAPE, false};
    case NamedKey::Backspace: return {VK_BACK, false};
    case NamedKey::Up: return {VK_UP, true};
    case NamedKey::Down: return {VK_DOWN, true};
    case NamedKey::Left: return {VK_LEFT, true};
    case NamedKey::Right: return {VK_RIGHT, true};
    default: break;
  }
  // F1 to F12 follow each other in both enumerations.
  const int offset = static_cast<int>(key) - static_cast<int>(NamedKey::F1);
  return {static_cast<WORD>(VK_F1 + offset), false};
}

struct ButtonFlags {
  DWORD down;
  DWORD up;
};

ButtonFlags button_flags(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    case PointerButton::Right: return {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
    case PointerButton::Middle: return {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP};
  }
  return {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
}

// Pixel p of a screen `size` pixels wide in absolute units 0 to 65,535: the
// unit nearest to the centre of the pixel. The system maps a unit back to the
// pixel floor(unit × size / 65,536); aiming at a pixel's left edge instead
// would land one pixel short wherever the rounding went down.
// A point off the primary screen lands on its nearest edge: the units are
// kept within 0 to 65,535 rather than left to wrap or to overflow the system's
// own scaling.
LONG absolute_units(std::int32_t p, int size) {
  const double units = (static_cast<double>(p) + 0.5) * 65536.0 / static_cast<double>(size);
  return static_cast<LONG>(std::llround(std::clamp(units, 0.0, 65535.0)));
}

bool send(INPUT* inputs, UINT n) {
  return SendInput(n, inputs, sizeof(INPUT)) == n;
}

class Win32InputSynthesizer final : public InputSynthesizer {
 public:
  std::optional<ScreenPoint> pointer_position() override {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return ScreenPoint{static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.y)};
  }

  bool move_to(ScreenPoint point) override {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width == 0 || height == 0) return false;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = absolute_units(point.x, width);
    input.mi.dy = absolute_units(point.y, height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return send(&input, 1);
  }

  bool mouse_button(PointerButton button, Direction direction) override {
    const ButtonFlags flags = button_flags(button);
    std::array<INPUT, 2> inputs{};
    UINT n = 0;
    if (direction != Direction::Release) inputs[n++] = mouse_input(flags.down);
    if (direction != Direction::Press) inputs[n++] = mouse_input(flags.up);
    return send(inputs.data(), n);
  }

  bool key(KeyStroke stroke, Direction direction) override {
    // At most two UTF-16 units, each going down and coming up.
    std::array<INPUT, 4> inputs{};
    UINT n = 0;
    if (stroke.is_named) {
      const VirtualKey vk = named_virtual_key(stroke.named_key);
      const WORD scan = static_cast<WORD>(MapVirtualKeyW(vk.code, MAPVK_VK_TO_VSC));
      const DWORD extended = vk.extended ? KEYEVENTF_EXTENDEDKEY : 0;
      if (direction != Direction::Release) inputs[n++] = key_input(vk.code, scan, extended);
      if (direction != Direction::Press) {
        inputs[n++] = key_input(vk.code, scan, extended | KEYEVENTF_KEYUP);
      }
    } else {
      std::array<WORD, 2> units{};
      UINT count = 0;
      char32_t c = stroke.ch;
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      if (c >= 0x10000) {
        c -= 0x10000;
        units[count++] = static_cast<WORD>(0xD800 + (c >> 10));
        units[count++] = static_cast<WORD>(0xDC00 + (c & 0x3FF));
      } else {
        units[count++] = static_cast<WORD>(c);
      }
      if (direction != Direction::Release) {
        for (UINT i = 0; i < count; ++i) inputs[n++] = key_input(0, units[i], KEYEVENTF_UNICODE);
      }
      if (direction != Direction::Press) {
        for (UINT i = 0; i < count; ++i) {
          inputs[n++] = key_input(0, units[i], KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
        }
      }
    }
    return send(inputs.data(), n);
  }

 private:
  static INPUT mouse_input(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
  }

  static INPUT key_input(WORD vk, WORD scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
  }
};

}  // namespace

std::unique_ptr<InputSynthesizer> make_input_synthesizer() {
  return std::make_unique<Win32InputSynthesizer>();
}

}  // namespace tavrin::platform
