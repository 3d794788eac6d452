// Ending the process for certain once the program is done with its window,
// whatever its other threads are doing.
#pragma once

#include <chrono>

namespace tavrin::platform {

// Ends the process with `code` at once, after flushing the standard streams.
// Nothing more of the program runs: no destructors of static objects, no
// handlers at exit and, on Windows, no detach of the libraries it loaded, any
// of which could wait for a lock that a thread stuck in a call to the system
// holds. Any thread.
[[noreturn]] void end_process_now(int code);

// Starts a thread that writes `why` to standard error and ends the process
// with `code` once `delay` has passed, unless it has ended before. For a close
// that must finish within a bound whatever hangs on the way. Returns whether
// the thread runs. Any thread.
bool end_process_after(std::chrono::milliseconds delay, int code, const char* why);

}  // namespace tavrin::platform
