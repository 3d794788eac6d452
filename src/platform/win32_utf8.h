// Text between the UTF-8 of the program and the UTF-16 of the Windows API.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrin::platform {

inline std::string to_utf8(std::wstring_view wide) {
  // The API rejects a size of 0, so empty text ends here.
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Measures first; with the size given, no terminator is needed or counted: the one unit U+00E9
  // gives length 2.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS, malformed bytes become U+FFFD instead of failing the call, so
  // such text does not survive a round trip.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

}  // namespace tavrin::platform
