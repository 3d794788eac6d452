#include <algorithm>

#include "platform/timing.h"

namespace tavrin::platform {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kMinimumMargin = microseconds(20);
// Beyond this the machine is too busy for spinning to help; it would only burn time.
constexpr nanoseconds kMaximumMargin = microseconds(250);

// How far ahead of the deadline the work that must be done by then is started:
// enough for a round trip to a local X server that has been asleep since the
// last one (a hundred microseconds or more), far less than any wait it ends.
constexpr nanoseconds kAheadOfDeadline = microseconds(500);

// How late this thread's sleeps wake up, smoothed; starts at a typical figure.
thread_local nanoseconds wake_lateness = microseconds(80);

}  // namespace

void precise_sleep_until(Steady::time_point deadline, const std::function<void()>& ahead) {
  if (ahead) {
    const Steady::time_point ask_at = deadline - kAheadOfDeadline;
    if (const Steady::time_point now = Steady::now(); now < ask_at) precise_sleep(ask_at - now);
    ahead();
  }
  const nanoseconds margin = std::clamp(2 * wake_lateness + kMinimumMargin, kMinimumMargin,
                                        kMaximumMargin);
  const Steady::time_point now = Steady::now();
  if (deadline - now > margin) {
    const Steady::time_point wake_target = deadline - margin;
    precise_sleep(wake_target - now);
    const nanoseconds late = std::max(nanoseconds::zero(), Steady::now() - wake_target);
    // An eighth of each new reading: one descheduled wake-up does not blow the
    // margin up.
    wake_lateness += (std::min(late, kMaximumMargin) - wake_lateness) / 8;
  }
  while (Steady::now() < deadline) {
  }
}

}  // namespace tavrin::platform
