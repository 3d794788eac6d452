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
  bool left = false;
  bool right = false;
  bool middle = false;
  // Down state by Windows virtual-key code (0x70 is F1, 0xA2 left Ctrl, …). The
  // generic Shift, Ctrl and Alt codes (0x10 to 0x12) and the mouse-button codes
  // are never set. Other codes without a key name may be (NumLock on Windows);
  // whoever reads this keeps the named ones (poll_keys_down).
  std::bitset<256> keys;
};

// One instance per thread, used only by the thread that created it.
class DevicePoller {
 public:
  virtual ~DevicePoller() = default;

  // Reads the current state of every device. Whatever cannot be read stays
  // absent (the pointer) or up (buttons and keys).
  virtual DeviceState poll() = 0;
};

// The system's own poller (Win32 GetAsyncKeyState or X11 XQueryKeymap). Never
// null: when the system cannot be reached, every poll reports nothing down.
std::unique_ptr<DevicePoller> make_device_poller();

using DevicePollerFactory = std::function<std::unique_ptr<DevicePoller>()>;

}  // namespace tavrin::platform
