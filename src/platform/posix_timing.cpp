#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/timing.h"

namespace tavrin::platform {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// now + duration on CLOCK_MONOTONIC, saturating far in the future instead of
// overflowing tv_sec.
timespec monotonic_deadline(std::chrono::nanoseconds duration) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t total = duration.count();
  std::int64_t secs = total / kNanosPerSecond;
  std::int64_t nanos = now.tv_nsec + total % kNanosPerSecond;
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    secs += 1;
  }
  timespec deadline{};
  const auto max_secs = std::numeric_limits<decltype(deadline.tv_sec)>::max();
  if (secs > max_secs - now.tv_sec) {
    deadline.tv_sec = max_secs;
    deadline.tv_nsec = kNanosPerSecond - 1;
  } else {
    deadline.tv_sec = now.tv_sec + secs;
    deadline.tv_nsec = nanos;
  }
  return deadline;
}

}  // namespace

void prepare_precise_sleep() {
  // The default slack of 50 µs is fine, but a thread may inherit a larger one
  // (a background cgroup, a nice'd parent); 1 ns asks for the exact wake-up.
  // A refusal only costs precision.
  static_cast<void>(prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
}

void precise_sleep(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // An absolute deadline, so that signals that interrupt the sleep do not
  // stretch it when it is resumed.
  const timespec deadline = monotonic_deadline(duration);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// Linux does not throttle a process for being in the background.
bool keep_full_speed_in_background() { return false; }

std::chrono::nanoseconds wall_clock_since_unix_epoch() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::chrono::nanoseconds::zero();
  // Nanoseconds in 64 bits span the years 1678 to 2262; a clock set beyond
  // them saturates rather than overflowing.
  constexpr std::int64_t kLimitSecs = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond;
  if (now.tv_sec >= kLimitSecs) return std::chrono::nanoseconds::max();
  if (now.tv_sec <= -kLimitSecs) return std::chrono::nanoseconds::min();
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace tavrin::platform
