// A window for the end-to-end tests under wine: wine delivers the keyboard's
// global state only while one of its own windows has the focus, so the tests
// give the focus to this one, and it reports on standard output what reaches it.
//   ready <left> <top> <width> <height>   shown and focused, in screen pixels
//   click                                 a left button press arrived
//   held <names>                          when closed: what is still down ("none")
#include <windows.h>

#include <string>

namespace {

constexpr int kLeft = 760;
constexpr int kTop = 240;
constexpr int kSize = 320;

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
  } watched[] = {{VK_LBUTTON, "left"}, {VK_RBUTTON, "right"}, {VK_MBUTTON, "middle"},
                 {VK_F6, "F6"},      {'A', "A"},           {VK_SPACE, "space"}};
  std::string held;
  for (const auto& w : watched) {
    if (down(w.key)) held += std::string(held.empty() ? "" : " ") + w.name;
  }
  return held.empty() ? "none" : held;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      say("click");
      return 0;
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
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = L"TavrinClickTarget";
  if (RegisterClassW(&window_class) == 0) return 1;

  const HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"Click target",
                                      WS_POPUP | WS_VISIBLE, kLeft, kTop, kSize, kSize, nullptr,
                                      nullptr, instance, nullptr);
  if (window == nullptr) return 1;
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
