// For the end-to-end tests under wine: what Windows (wine) says of Tavrin's
// window, which X cannot tell: wine keeps a minimised window mapped when no
// window manager runs.
//   win32_window_state [minimize]   minimises the window first, as its button does
// writes "iconic <0|1> foreground <0|1>" and ends with 0, or with 1 when no
// window of class GLFW30 titled "Tavrin" is there.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  const HWND window = FindWindowW(L"GLFW30", L"Tavrin");
  if (window == nullptr) return 1;
  if (argc > 1 && std::string(argv[1]) == "minimize") {
    ShowWindow(window, SW_MINIMIZE);
    for (int i = 0; i < 100 && !IsIconic(window); ++i) Sleep(20);
  }
  const std::string line = "iconic " + std::to_string(IsIconic(window) ? 1 : 0) + " foreground " +
                           std::to_string(GetForegroundWindow() == window ? 1 : 0) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
  return 0;
}
