#include "platform/system_fonts.h"

#include <windows.h>

#include <system_error>

namespace tavrin::platform {

std::optional<std::filesystem::path> find_system_font(SystemFont font) {
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;

  const wchar_t* file = L"segoeui.ttf";
  switch (font) {
    case SystemFont::Sans: file = L"segoeui.ttf"; break;
    case SystemFont::SansBold: file = L"segoeuib.ttf"; break;
    case SystemFont::Mono: file = L"consola.ttf"; break;
  }
  std::filesystem::path path = std::filesystem::path(windows) / L"Fonts" / file;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  return path;
}

}  // namespace tavrin::platform
