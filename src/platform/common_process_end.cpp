/*
 * Ends the process from a detached thread once a delay has passed.
 */
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/process_end.h"

namespace tavrin::platform {

bool end_process_after(std::chrono::milliseconds delay, int code, const char* why) {
  try {
    // Only the pointer `why` is captured, so its text must outlive the delay.
    std::thread([delay, code, why] {
      std::this_thread::sleep_for(delay);
      std::fprintf(stderr, "%s\n", why);
      end_process_now(code);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // the system has no thread to give
  }
}

}  // namespace tavrin::platform
