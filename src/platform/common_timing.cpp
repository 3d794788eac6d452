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

// How late this thread's sleeps wake up, smoothed; starts at a typical figure.
thread_local nanoseconds wake_lateness = microseconds(80);

}  // namespace

void precise_sleep_until(Steady::time_point deadline, const std::function<void()>& before_spin) {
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
  if (before_spin) before_spin();
  while (Steady::now() < deadline) {
  }
}

}  // namespace tavrin::platform
