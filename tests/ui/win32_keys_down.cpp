// For the diagnosis of a failed end-to-end test under wine: the keys and
// buttons that wine's desktop holds down, which the X server's own keymap may
// not match (wine keeps its key state from the events its processes read).
// Writes "wine keys down: 0x75 0x10" (virtual-key codes) or "wine keys down: none".
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  const std::string heading = "wine keys down:";
  std::string line = heading;
  for (int code = 1; code < 256; ++code) {
    if ((GetAsyncKeyState(code) & 0x8000) == 0) continue;
    char text[8];
    std::snprintf(text, sizeof text, " 0x%02x", code);
    line += text;
  }
  if (line == heading) line += " none";
  line += "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
  return 0;
}
