#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/input_synthesizer.h"
#include "platform/win32_key_codes.h"

namespace tavrin::platform {

namespace {

// A key, with Shift held around it where the character needs it.
struct KeyChord {
  KeyCode key;
  std::optional<KeyCode> shift;
};

// The keyboard layout of the window in front: the keys that type a character
// depend on it, and it is the one the receiving program translates them with.
HKL foreground_layout() {
  const HWND front = GetForegroundWindow();
  return GetKeyboardLayout(front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0);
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

// Pixel p of a desktop that starts at pixel `origin` and is `size` pixels wide,
// in absolute units 0 to 65,535: the unit nearest to the centre of the pixel.
// The system maps a unit back to the pixel origin + floor(unit × size /
// 65,536); aiming at a pixel's left edge instead would land one pixel short
// wherever the rounding went down. A point off the desktop lands on its
// nearest edge: the units are kept within 0 to 65,535 rather than left to wrap
// or to overflow the system's own scaling.
LONG absolute_units(std::int32_t p, int origin, int size) {
  const double from_origin = static_cast<double>(p) - static_cast<double>(origin);
  const double units = (from_origin + 0.5) * 65536.0 / static_cast<double>(size);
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

  // Over the virtual desktop, the rectangle around every monitor: a point on
  // any monitor is reached. Where the rectangle holds no monitor (monitors of
  // different sizes), the system puts the pointer on the nearest one.
  bool move_to(ScreenPoint point) override {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width == 0 || height == 0) return false;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = absolute_units(point.x, left, width);
    input.mi.dy = absolute_units(point.y, top, height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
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

  // One input per notch, as a wheel's driver reports each step, all in one
  // call so that no other input comes between them.
  bool wheel(std::int32_t notches) override {
    if (notches == 0) return true;
    const auto count = static_cast<UINT>(std::abs(std::int64_t{notches}));
    INPUT notch{};
    notch.type = INPUT_MOUSE;
    notch.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // mouseData is a DWORD that carries a signed delta.
    notch.mi.mouseData = static_cast<DWORD>(notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA);
    std::vector<INPUT> inputs(count, notch);
    return send(inputs.data(), count);
  }

  bool key(KeyStroke stroke, Direction direction) override {
    // The release of a held key goes to the keys that went down, even when the
    // window in front, and with it the layout, changed during the hold.
    std::optional<KeyChord> chord;
    if (direction == Direction::Release && held_ && held_->stroke == stroke) {
      chord = held_->chord;
      held_.reset();
    } else {
      chord = keys_for(stroke);
    }
    if (direction == Direction::Press) held_ = chord ? std::optional(Held{stroke, *chord}) : std::nullopt;
    if (!chord) return send_unicode(stroke.ch, direction);

    std::array<INPUT, 4> inputs{};
    UINT n = 0;
    if (direction != Direction::Release) {
      if (chord->shift) inputs[n++] = key_input(*chord->shift, 0);
      inputs[n++] = key_input(chord->key, 0);
    }
    if (direction != Direction::Press) {
      inputs[n++] = key_input(chord->key, KEYEVENTF_KEYUP);
      if (chord->shift) inputs[n++] = key_input(*chord->shift, KEYEVENTF_KEYUP);
    }
    return send(inputs.data(), n);
  }

 private:
  // The keys that type a stroke in the layout of the window in front, or
  // nothing when a character has no plain or shifted key there (the Unicode
  // packet types it then, whatever is held).
  static std::optional<KeyChord> keys_for(KeyStroke stroke) {
    const HKL layout = foreground_layout();
    if (stroke.is_named) {
      const VirtualKey vk = named_virtual_key(stroke.named_key);
      return KeyChord{scan_code_of(vk.code, vk.extended, layout), std::nullopt};
    }
    const std::optional<CharacterKey> found = character_key(stroke.ch, layout);
    if (!found) return std::nullopt;
    std::optional<KeyCode> shift;
    if (found->shift) shift = scan_code_of(VK_LSHIFT, false, layout);
    return KeyChord{scan_code_of(found->vk, false, layout), shift};
  }

  // A character as a Unicode packet: a program reads it as typed text (a
  // WM_CHAR), but no key goes down for it.
  static bool send_unicode(char32_t c, Direction direction) {
    // At most two UTF-16 units, each going down and coming up.
    std::array<INPUT, 4> inputs{};
    std::array<WORD, 2> units{};
    UINT count = 0;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      units[count++] = static_cast<WORD>(0xD800 + (c >> 10));
      units[count++] = static_cast<WORD>(0xDC00 + (c & 0x3FF));
    } else {
      units[count++] = static_cast<WORD>(c);
    }
    UINT n = 0;
    if (direction != Direction::Release) {
      for (UINT i = 0; i < count; ++i) inputs[n++] = unicode_input(units[i], 0);
    }
    if (direction != Direction::Press) {
      for (UINT i = 0; i < count; ++i) inputs[n++] = unicode_input(units[i], KEYEVENTF_KEYUP);
    }
    return send(inputs.data(), n);
  }

  static INPUT mouse_input(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
  }

  // Both codes, as a keyboard's driver reports them: programs that read raw
  // input or DirectInput (games) take the scan code, the others the virtual
  // key. With KEYEVENTF_SCANCODE Windows derives the virtual key from the scan
  // code itself; wine keeps the one given, and drops it when none is.
  static INPUT key_input(KeyCode key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.vk;
    input.ki.wScan = key.scan;
    input.ki.dwFlags = flags | KEYEVENTF_SCANCODE | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
  }

  static INPUT unicode_input(WORD unit, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = flags | KEYEVENTF_UNICODE;
    return input;
  }

  // The last stroke pressed and not yet released, with the keys it pressed.
  struct Held {
    KeyStroke stroke;
    KeyChord chord;
  };
  std::optional<Held> held_;
};

}  // namespace

std::unique_ptr<InputSynthesizer> make_input_synthesizer() {
  return std::make_unique<Win32InputSynthesizer>();
}

}  // namespace tavrin::platform
