#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/url_opener.h"

namespace tavrin::platform {

bool open_url(const std::string& url) {
  if (!is_web_url(url)) return false;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(),
                                         static_cast<int>(url.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()),
                      wide.data(), length);
  // The shell may hand the address to a COM handler, which wants COM set up on
  // the calling thread; balance only a call that succeeded.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Values above 32 mean success; the result is an error code in disguise.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  return result > 32;
}

}  // namespace tavrin::platform
