// A window for the end-to-end tests of sequences under wine whose steps click,
// press keys and turn the wheel: it reports on standard output, in the order
// that its message loop takes them, the button presses and releases, the keys
// and characters and the wheel's turns that reach it, whether they came as
// input (SendInput, the X server's) or were posted to it in the background.
// One window, no children: what reaches the process reaches it.
//   win32_step_target [<left> <top> <size> [<title>]]   where to open (screen
//     pixels, a square), and its title (default "Step target"); it takes the
//     focus. Its class is TavrinStepTarget.
// Lines:
//   ready <left> <top> <width> <height>   shown and focused; its client area on the screen
//   button <down|up> <left|right|middle> <x> <y>   a button message, at its point in the client area
//   key <down|up> <vk>                    a WM_KEYDOWN or WM_KEYUP, the virtual key in hex
//   char <code>                           a WM_CHAR, its UTF-16 unit in hex
//   wheel <delta> <x> <y>                 a WM_MOUSEWHEEL: its signed delta and the point that
//                                         it carries, which is on the screen
//   held <vks>                            when closed: the virtual keys and buttons still down,
//                                         in hex ("none")
// Moves are not reported: wine adds its own as the X server's pointer follows.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kLeft = 760;
constexpr int kTop = 240;
constexpr int kSize = 320;

std::string hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

// Straight to the handle: the C runtime's text mode would end lines with "\r\n".
void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string point_of(LPARAM lparam) {
  return std::to_string(static_cast<short>(LOWORD(lparam))) + " " + std::to_string(static_cast<short>(HIWORD(lparam)));
}

// "down left", "up middle", …; empty for any other message.
std::string button_of(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: return "down left";
    case WM_LBUTTONUP: return "up left";
    case WM_RBUTTONDOWN: return "down right";
    case WM_RBUTTONUP: return "up right";
    case WM_MBUTTONDOWN: return "down middle";
    case WM_MBUTTONUP: return "up middle";
    default: return {};
  }
}

// Every message that the loop takes, before it is translated and dispatched:
// a WM_CHAR that TranslateMessage makes of a key comes after that key's line.
void report(const MSG& m) {
  if (const std::string button = button_of(m.message); !button.empty()) {
    say("button " + button + " " + point_of(m.lParam));
  } else if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
    say(std::string("key ") + (m.message == WM_KEYDOWN ? "down " : "up ") + hex(m.wParam));
  } else if (m.message == WM_CHAR) {
    say("char " + hex(m.wParam));
  } else if (m.message == WM_MOUSEWHEEL) {
    say("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(m.wParam)) + " " + point_of(m.lParam));
  }
}

std::string held_now() {
  std::string held;
  for (int vk = 1; vk < 0xFF; ++vk) {
    if ((GetAsyncKeyState(vk) & 0x8000) == 0) continue;
    if (!held.empty()) held += ' ';
    held += hex(static_cast<unsigned>(vk));
  }
  return held.empty() ? "none" : held;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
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

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  const bool placed = argc >= 4;
  const int left = placed ? _wtoi(argv[1]) : kLeft;
  const int top = placed ? _wtoi(argv[2]) : kTop;
  const int size = placed ? _wtoi(argv[3]) : kSize;
  const wchar_t* title = argc >= 5 ? argv[4] : L"Step target";

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = L"TavrinStepTarget";
  if (RegisterClassW(&window_class) == 0) return 1;

  const HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, title, WS_POPUP | WS_VISIBLE, left,
                                      top, size, size, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  SetFocus(window);
  UpdateWindow(window);

  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  say("ready " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " + std::to_string(client.right) +
      " " + std::to_string(client.bottom));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    report(message);
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  LocalFree(argv);
  return 0;
}
