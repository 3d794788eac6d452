// Precise sleeps and the wall clock. Intervals themselves are measured with
// std::chrono::steady_clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tavrin::platform {

// Call once on a thread that needs millisecond-precise sleeps (lowers the timer
// slack on Linux; creates the thread's high-resolution timer on Windows).
void prepare_precise_sleep();

// Sleeps for the given time with millisecond precision or better. Any thread.
void precise_sleep(std::chrono::nanoseconds duration);

// Returns as close after deadline as the system allows: sleeps through most of
// the time, then spins for the last stretch, whose length follows the wake-up
// lateness seen on this thread (tens of microseconds when the machine is idle).
// `ahead`, when given, is called once half a millisecond before the deadline
// (at once when less is left): work whose outcome the caller needs right after
// the deadline, such as a question to the X server; it costs one more wake-up.
// For the end of a timed wait, not for polling. Any thread.
void precise_sleep_until(std::chrono::steady_clock::time_point deadline,
                         const std::function<void()>& ahead = nullptr);

// Asks the system not to slow this process down while it works in the
// background: Windows 10 and later throttle the timers and the processor of a
// program whose window is hidden or behind others, on battery above all,
// which would stretch every interval of a run. Returns whether the system
// agreed; one that refuses (older Windows, wine) or has no such throttling
// (Linux) leaves everything as it was. Call once at start.
bool keep_full_speed_in_background();

// Nanoseconds since 1970-01-01 00:00:00 UTC from the most precise wall clock;
// negative when the clock reads earlier than that.
std::chrono::nanoseconds wall_clock_since_unix_epoch();

}  // namespace tavrin::platform
