// A window for the tests of input sent to a window in the background: it
// reports on standard output every message of the mouse and keyboard that its
// message loop takes, and which of its windows it was for.
//   win32_send_target <left> <top> <title> [<class>]
//     opens its window there (screen pixels), titled so, of the class given
//     (default TavrinSendTarget), and takes the focus into its edit box.
// Its client area, 400 × 300 pixels, holds (client coordinates):
//   child  (20, 20) 120 × 60    a window of a class that asks for double clicks
//   plain  (160, 20) 120 × 60   one of a class that does not
//   edit   (20, 120) 240 × 24   an edit box, which has the focus
// and every class but the edit box's, the top window's too, has CS_DBLCLKS.
// Lines, with <window> one of top, child, plain, edit:
//   ready <hwnd> <client left> <client top> <width> <height>   decimal, screen pixels
//   mouse <move|ldown|lup|ldbl|rdown|rup|rdbl|mdown|mup|mdbl> <window> <x> <y> <wparam>
//   time <ms>                                     the message time of the mouse line above
//                                                 (GetMessageTime: when it was posted, in ms)
//   key <down|up> <window> <vk> <lparam>          vk and lparam in hex
//   char <window> <code>                          a WM_CHAR, its UTF-16 unit in hex
//   wheel <window> <delta> <x> <y> <keys>         a WM_MOUSEWHEEL: its signed delta, the point
//                                                 on the screen, the key state bits in hex
//   text <text>                                   the edit box's text, on each change
//   closed <text>                                 the same, when the window closes
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 300;
constexpr int kEditId = 1;

HWND g_top = nullptr;
HWND g_child = nullptr;
HWND g_plain = nullptr;
HWND g_edit = nullptr;

std::string hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Straight to the handle: the C runtime's text mode would end lines with "\r\n".
void say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

const char* name_of(HWND window) {
  if (window == g_top) return "top";
  if (window == g_child) return "child";
  if (window == g_plain) return "plain";
  if (window == g_edit) return "edit";
  return "other";
}

std::string edit_text() {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(g_edit)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(g_edit, text.data(), static_cast<int>(text.size()))));
  return utf8(text);
}

const char* mouse_name(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE: return "move";
    case WM_LBUTTONDOWN: return "ldown";
    case WM_LBUTTONUP: return "lup";
    case WM_LBUTTONDBLCLK: return "ldbl";
    case WM_RBUTTONDOWN: return "rdown";
    case WM_RBUTTONUP: return "rup";
    case WM_RBUTTONDBLCLK: return "rdbl";
    case WM_MBUTTONDOWN: return "mdown";
    case WM_MBUTTONUP: return "mup";
    case WM_MBUTTONDBLCLK: return "mdbl";
    default: return nullptr;
  }
}

// Every message that the loop takes, before it is translated and dispatched.
void report(const MSG& m) {
  if (const char* mouse = mouse_name(m.message)) {
    say(std::string("mouse ") + mouse + " " + name_of(m.hwnd) + " " +
        std::to_string(static_cast<short>(LOWORD(m.lParam))) + " " +
        std::to_string(static_cast<short>(HIWORD(m.lParam))) + " " + hex(m.wParam));
    say("time " + std::to_string(m.time));
  } else if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
    say(std::string("key ") + (m.message == WM_KEYDOWN ? "down " : "up ") + name_of(m.hwnd) + " " + hex(m.wParam) +
        " " + hex(static_cast<unsigned long long>(m.lParam) & 0xFFFFFFFFu));
  } else if (m.message == WM_CHAR) {
    say(std::string("char ") + name_of(m.hwnd) + " " + hex(m.wParam));
  } else if (m.message == WM_MOUSEWHEEL) {
    say(std::string("wheel ") + name_of(m.hwnd) + " " + std::to_string(GET_WHEEL_DELTA_WPARAM(m.wParam)) + " " +
        std::to_string(static_cast<short>(LOWORD(m.lParam))) + " " +
        std::to_string(static_cast<short>(HIWORD(m.lParam))) + " " + hex(GET_KEYSTATE_WPARAM(m.wParam)));
  }
}

LRESULT CALLBACK top_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kEditId && HIWORD(wparam) == EN_CHANGE) say("text " + edit_text());
      return 0;
    case WM_CLOSE:
      say("closed " + edit_text());
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool register_class(const wchar_t* name, UINT style, WNDPROC procedure) {
  WNDCLASSW window_class{};
  window_class.style = style;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  window_class.lpszClassName = name;
  return RegisterClassW(&window_class) != 0;
}

HWND make_child(const wchar_t* class_name, DWORD style, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, g_top,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 4) {
    say("usage: win32_send_target <left> <top> <title> [<class>]");
    return 2;
  }
  const int left = _wtoi(argv[1]);
  const int top = _wtoi(argv[2]);
  const wchar_t* title = argv[3];
  const wchar_t* class_name = argc > 4 ? argv[4] : L"TavrinSendTarget";

  if (!register_class(class_name, CS_DBLCLKS, top_proc) ||
      !register_class(L"TavrinSendChild", CS_DBLCLKS, DefWindowProcW) ||
      !register_class(L"TavrinSendPlain", 0, DefWindowProcW)) {
    return 1;
  }
  RECT outer{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  g_top = CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW, left, top, outer.right - outer.left,
                          outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (g_top == nullptr) return 1;
  g_child = make_child(L"TavrinSendChild", 0, 20, 20, 120, 60, 2);
  g_plain = make_child(L"TavrinSendPlain", 0, 160, 20, 120, 60, 3);
  g_edit = make_child(L"EDIT", WS_BORDER | ES_AUTOHSCROLL, 20, 120, 240, 24, kEditId);
  if (g_child == nullptr || g_plain == nullptr || g_edit == nullptr) return 1;
  ShowWindow(g_top, SW_SHOW);
  SetForegroundWindow(g_top);
  SetFocus(g_edit);
  UpdateWindow(g_top);

  POINT origin{0, 0};
  ClientToScreen(g_top, &origin);
  RECT client{};
  GetClientRect(g_top, &client);
  say("ready " + std::to_string(reinterpret_cast<std::uintptr_t>(g_top)) + " " + std::to_string(origin.x) + " " +
      std::to_string(origin.y) + " " + std::to_string(client.right) + " " + std::to_string(client.bottom));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    report(message);
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  LocalFree(argv);
  return 0;
}
