// A window for the end-to-end tests under wine: wine delivers the keyboard's
// global state only while one of its own windows has the focus, so the tests
// give the focus to this one, and it reports on standard output what reaches it.
// It reads the keyboard as raw input, as games do.
//   win32_click_target [<left> <top> <size>]   where to open, in screen pixels
//   ready <left> <top> <width> <height>   shown and focused, in screen pixels
//   click <x> <y>                         a left button press arrived, there on the screen
//   middle <x> <y>                        a middle button press arrived, there on the screen
//   side <1|2> <x> <y>                    a press of a side button (XBUTTON1, XBUTTON2) arrived
//   key <down|up> <make> <vk>             a key as raw input saw it: its scan code
//                                         (0xE0 added for an extended key) and virtual key, in hex
//   held <names>                          when closed: what is still down ("none")
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kLeft = 760;
constexpr int kTop = 240;
constexpr int kSize = 320;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Straight to the handle: the C runtime's text mode would end lines with "\r\n".
void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

bool down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

// The buttons and keys that a run presses or that a test taps.
std::string held_now() {
  const struct {
    int key;
    const char* name;
  } watched[] = {{VK_LBUTTON, "left"},   {VK_RBUTTON, "right"},  {VK_MBUTTON, "middle"},
                 {VK_XBUTTON1, "side1"}, {VK_XBUTTON2, "side2"}, {VK_F6, "F6"},
                 {'A', "A"},             {VK_SPACE, "space"}};
  std::string held;
  for (const auto& w : watched) {
    if (down(w.key)) held += std::string(held.empty() ? "" : " ") + w.name;
  }
  return held.empty() ? "none" : held;
}

// Where a button message's client position lies on the screen: "<x> <y>".
std::string on_screen(HWND window, LPARAM lparam) {
  POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  ClientToScreen(window, &at);
  return std::to_string(at.x) + " " + std::to_string(at.y);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      say("click " + on_screen(window, lparam));
      return 0;
    case WM_MBUTTONDOWN:
      say("middle " + on_screen(window, lparam));
      return 0;
    case WM_XBUTTONDOWN:
      say("side " + std::to_string(GET_XBUTTON_WPARAM(wparam)) + " " + on_screen(window, lparam));
      return TRUE;  // handled: no WM_APPCOMMAND follows
    case WM_INPUT: {
      RAWINPUT input{};
      UINT size = sizeof input;
      if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &input, &size,
                          sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
          input.header.dwType == RIM_TYPEKEYBOARD) {
        const RAWKEYBOARD& key = input.data.keyboard;
        const unsigned make = key.MakeCode | ((key.Flags & RI_KEY_E0) != 0 ? 0xE000u : 0u);
        say(std::string("key ") + ((key.Flags & RI_KEY_BREAK) != 0 ? "up " : "down ") + hex(make) + " " +
            hex(key.VKey));
      }
      return DefWindowProcW(window, message, wparam, lparam);
    }
    case WM_CLOSE:
      say("held " + held_now());
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int left = argc == 4 ? std::atoi(argv[1]) : kLeft;
  const int top = argc == 4 ? std::atoi(argv[2]) : kTop;
  const int size = argc == 4 ? std::atoi(argv[3]) : kSize;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = L"TavrinClickTarget";
  if (RegisterClassW(&window_class) == 0) return 1;

  const HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"Click target",
                                      WS_POPUP | WS_VISIBLE, left, top, size, size, nullptr,
                                      nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  // Whatever has the focus, as a game's input thread would.
  const RAWINPUTDEVICE keyboard{0x01, 0x06, RIDEV_INPUTSINK, window};  // generic desktop, keyboard
  if (!RegisterRawInputDevices(&keyboard, 1, sizeof keyboard)) return 1;
  SetForegroundWindow(window);
  SetFocus(window);
  UpdateWindow(window);

  RECT rect{};
  GetWindowRect(window, &rect);
  say("ready " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
      std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
