#include <cstdio>
#include <cstdlib>

#include "platform/process_end.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavrin::platform {

void end_process_now(int code) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check that would have run at exit.
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace tavrin::platform
