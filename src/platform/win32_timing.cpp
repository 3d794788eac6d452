#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/timing.h"

namespace tavrin::platform {

namespace {

// Missing from mingw-w64's headers; Windows 10 1803 and later.
constexpr DWORD kCreateWaitableTimerHighResolution = 0x00000002;

// 1601-01-01 to 1970-01-01 in units of 100 ns.
constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;

// The calling thread's waitable timer, made on first use: high-resolution
// where the system has it, else an ordinary one (which ticks at the system's
// timer resolution). Closed when the thread ends.
class ThreadTimer {
 public:
  ThreadTimer() {
    handle_ = CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution,
                                     TIMER_ALL_ACCESS);
    if (handle_ == nullptr) {
      handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  // Closed by hand, not through OwnedHandle: with mingw-w64's emulated
  // thread-local storage, a member with a destructor of its own made a
  // thread's exit fault.
  ~ThreadTimer() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

ThreadTimer& thread_timer() {
  thread_local ThreadTimer timer;
  return timer;
}

}  // namespace

void prepare_precise_sleep() { static_cast<void>(thread_timer()); }

void precise_sleep(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // Due time in 100 ns units, rounded up; negative means relative.
  const std::int64_t units = duration.count() / 100 + (duration.count() % 100 != 0 ? 1 : 0);
  const HANDLE timer = thread_timer().handle();
  if (timer != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -units;
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      static_cast<void>(WaitForSingleObject(timer, INFINITE));
      return;
    }
  }
  // No timer at all: whole milliseconds, rounded up, in pieces Sleep accepts.
  std::int64_t ms = units / 10'000 + (units % 10'000 != 0 ? 1 : 0);
  while (ms > 0) {
    const DWORD piece = static_cast<DWORD>(ms > 0x7FFF'FFFF ? 0x7FFF'FFFF : ms);
    Sleep(piece);
    ms -= piece;
  }
}

bool keep_full_speed_in_background() {
  // Each bit of the control mask that is clear in the state mask turns that
  // throttling off for the process.
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask =
      PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0;
  return SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state) != 0;
}

std::chrono::nanoseconds wall_clock_since_unix_epoch() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t units =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                now.dwLowDateTime);
  const std::int64_t since_epoch = units - kUnixEpochIn100ns;
  // Nanoseconds in 64 bits span the years 1678 to 2262; saturate rather than
  // overflow (a FILETIME reaches back to 1601).
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 100;
  if (since_epoch > kLimit) return std::chrono::nanoseconds::max();
  if (since_epoch < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(since_epoch * 100);
}

}  // namespace tavrin::platform
