#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/command_line.h"
#include "platform/win32_utf8.h"

namespace tavrin::platform {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A console takes UTF-16 through WriteConsoleW, whatever its code page; a file
// or pipe takes the UTF-8 bytes as they are.
bool write_to(HANDLE handle, std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = to_wide(text);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The console of the program that started this one, attached on first use.
// A GUI program gets no console of its own, and a redirected stream is used
// before this is tried.
HANDLE parent_console() {
  static const HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

void write_standard(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (usable(handle) && write_to(handle, text)) return;
  if (const HANDLE console = parent_console(); usable(console)) {
    static_cast<void>(write_to(console, text));
  }
}

}  // namespace

std::vector<std::string> command_line_arguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return args;
}

void write_standard_output(std::string_view text) { write_standard(STD_OUTPUT_HANDLE, text); }
void write_standard_error(std::string_view text) { write_standard(STD_ERROR_HANDLE, text); }

}  // namespace tavrin::platform
