// The global state of the pointer, the mouse buttons and the keyboard, whatever
// program has the focus.
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <optional>

#include "platform/geometry.h"

namespace tavrin::platform {

struct DeviceState {
  std::optional<ScreenPoint> pointer;  // absent when it cannot be read
  // The buttons that clicks are recorded from. `middle` always agrees with
  // bit 0x04 of `keys`.
  bool left = false;
  bool right = false;
  bool middle = false;
  // Down state by Windows virtual-key code (0x70 is F1, 0xA2 left Ctrl, …), so
  // that any of them can be a hotkey. The middle button (0x04) and the two side
  // buttons (0x05 "back", X11 button 8; 0x06 "forward", X11 button 9) are in
  // it; the left and right buttons (0x01, 0x02) and the generic Shift, Ctrl and
  // Alt codes (0x10 to 0x12) are never set. Other codes without a key name may
  // be (NumLock on Windows); whoever reads this keeps the named ones
  // (poll_keys_down).
  std::bitset<256> keys;
  // A key that no virtual-key code reports here is down, or went down since the
  // last poll: on X11 a key whose keysyms have no code (Print, a media key). It
  // lets a hotkey picker refuse the key instead of seeing nothing. Never set on
  // Windows, where every key has a code and shows in `keys`.
  bool other_key = false;
};

// One instance per thread, used only by the thread that created it.
class DevicePoller {
 public:
  virtual ~DevicePoller() = default;

  // Reads the current state of every device. Whatever cannot be read stays
  // absent (the pointer) or up (buttons and keys). A key or button pressed and
  // let go again since the last poll reads as down for this one poll.
  virtual DeviceState poll() = 0;
};

// The system's own poller (Win32 GetAsyncKeyState or X11 XQueryKeymap). Never
// null: when the system cannot be reached, every poll reports nothing down.
std::unique_ptr<DevicePoller> make_device_poller();

using DevicePollerFactory = std::function<std::unique_ptr<DevicePoller>()>;

}  // namespace tavrin::platform
