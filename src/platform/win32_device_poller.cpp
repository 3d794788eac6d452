// Win32 device poller: GetCursorPos and GetAsyncKeyState, whose most
// significant bit tells that a key or button is down now, whatever program has
// the focus.
#include <windows.h>

#include "platform/device_poller.h"

namespace tavrin::platform {
namespace {

bool down_now(int virtual_key) {
  return (static_cast<unsigned short>(GetAsyncKeyState(virtual_key)) & 0x8000u) != 0;
}

class Win32DevicePoller final : public DevicePoller {
 public:
  DeviceState poll() override {
    DeviceState state;
    POINT point{};
    if (GetCursorPos(&point)) state.pointer = ScreenPoint{point.x, point.y};
    state.left = down_now(VK_LBUTTON);
    state.right = down_now(VK_RBUTTON);
    state.middle = down_now(VK_MBUTTON);
    for (int code = 0; code < 256; ++code) {
      // The mouse buttons and the generic Shift, Ctrl and Alt codes are left
      // out: modifiers are seen through their left and right codes only.
      if (code <= VK_XBUTTON2 || (code >= VK_SHIFT && code <= VK_MENU)) continue;
      if (down_now(code)) state.keys.set(static_cast<std::size_t>(code));
    }
    return state;
  }
};

}  // namespace

std::unique_ptr<DevicePoller> make_device_poller() {
  return std::make_unique<Win32DevicePoller>();
}

}  // namespace tavrin::platform
