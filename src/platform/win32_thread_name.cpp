#include <windows.h>

#include <string>

#include "platform/thread_name.h"

namespace tavrin::platform {

void name_this_thread(const char* name) {
  // SetThreadDescription exists from Windows 10 version 1607 on; looked up at
  // run time so that older systems (and wine versions) still start.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));  // ASCII only
  (void)set(GetCurrentThread(), wide.c_str());
}

}  // namespace tavrin::platform
