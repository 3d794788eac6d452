// Win32 device poller: GetCursorPos and GetAsyncKeyState, whatever program has
// the focus.
#include <windows.h>

#include "platform/device_poller.h"

namespace tavrin::platform {
namespace {

// GetAsyncKeyState's bits: down now, and pressed since the last call.
constexpr unsigned short kDownNow = 0x8000u;
constexpr unsigned short kPressedSinceLastCall = 0x0001u;

bool is_polled(int virtual_key) {
  // The left and right buttons (only `left` and `right` report them), VK_CANCEL
  // between them, and the generic Shift, Ctrl and Alt codes are left out of
  // the keys: modifiers are seen through their left and right codes only.
  return virtual_key >= VK_MBUTTON && (virtual_key < VK_SHIFT || virtual_key > VK_MENU);
}

// Down now, or pressed and let go again since the last poll: a tap shorter
// than the time between two polls still counts once, as the watcher's hotkeys
// and recording need. The system applies a tap's down and up together when it
// is busy (wine did under load), and a quick finger makes such taps too.
bool down_since_last_poll(int virtual_key) {
  const auto state = static_cast<unsigned short>(GetAsyncKeyState(virtual_key));
  return (state & (kDownNow | kPressedSinceLastCall)) != 0;
}

class Win32DevicePoller final : public DevicePoller {
 public:
  Win32DevicePoller() {
    // Clears what was pressed before the program started, which must not read
    // as a press now (the toggle hotkey would start a run).
    for (int code = 0; code < 256; ++code) static_cast<void>(GetAsyncKeyState(code));
  }

  DeviceState poll() override {
    DeviceState state;
    POINT point{};
    if (GetCursorPos(&point)) state.pointer = ScreenPoint{point.x, point.y};
    state.left = down_since_last_poll(VK_LBUTTON);
    state.right = down_since_last_poll(VK_RBUTTON);
    // Each code is asked once per poll: the call clears the pressed-since bit,
    // so a second reading of VK_MBUTTON for `middle` would lose a tap.
    for (int code = 0; code < 256; ++code) {
      if (is_polled(code) && down_since_last_poll(code)) state.keys.set(static_cast<std::size_t>(code));
    }
    state.middle = state.keys.test(VK_MBUTTON);
    return state;
  }
};

}  // namespace

std::unique_ptr<DevicePoller> make_device_poller() {
  return std::make_unique<Win32DevicePoller>();
}

}  // namespace tavrin::platform
