#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process_end.h"

namespace tavrin::platform {

void end_process_now(int code) {
  std::fflush(nullptr);
  // Unlike ExitProcess, TerminateProcess detaches no library, so it cannot wait
  // for the loader's lock that a stuck thread may hold.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // Not reached: the call does not return for the calling process itself.
  std::_Exit(code);
}

}  // namespace tavrin::platform
