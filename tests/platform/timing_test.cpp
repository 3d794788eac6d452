/*
 * Checks precise_sleep() against the steady clock, for single sleeps, for nothing to wait and for
 * many short sleeps in a row, and compares the wall clock with the system's. Lower bounds are
 * exact, while upper bounds leave room for a busy machine.
 */
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(PreciseSleep, SleepsAtLeastTheDurationAndNotFarLonger) {
  prepare_precise_sleep();
  // 1500us is no whole number of milliseconds: a sleep cut down to 1 ms would fail the lower
  // bound.
  for (const std::chrono::nanoseconds d : {std::chrono::nanoseconds(1ms), std::chrono::nanoseconds(5ms),
                                           std::chrono::nanoseconds(1500us), std::chrono::nanoseconds(30ms)}) {
    const auto start = Steady::now();
    precise_sleep(d);
    const auto slept = Steady::now() - start;
    EXPECT_GE(slept, d);
    EXPECT_LT(slept, d + 200ms) << "generous: the machine may be busy";
  }
}

TEST(PreciseSleep, NothingToWaitReturnsAtOnce) {
  const auto start = Steady::now();
  precise_sleep(0ns);
  precise_sleep(-5s);
  EXPECT_LT(Steady::now() - start, 100ms);
}

TEST(PreciseSleep, ManyShortSleepsKeepMillisecondPrecision) {
  // The case of a 1 ms click interval: a coarse system tick (15.6 ms) would
  // stretch 100 sleeps of 1 ms to over a second and a half.
  prepare_precise_sleep();
  const auto start = Steady::now();
  for (int i = 0; i < 100; ++i) precise_sleep(1ms);
  const auto total = Steady::now() - start;
  // 100 sleeps of 1 ms take at least 100 ms; the upper bound allows 10 ms each on average, still
  // below a 15.6 ms tick.
  EXPECT_GE(total, 100ms);
  EXPECT_LT(total, 1000ms);
}

TEST(WallClock, AgreesWithTheSystemClock) {
  const auto system = std::chrono::system_clock::now().time_since_epoch();
  const auto ours = wall_clock_since_unix_epoch();
  // The two clocks are read one after the other, so they differ a little.
  EXPECT_LT(std::chrono::abs(ours - std::chrono::duration_cast<std::chrono::nanoseconds>(system)), 5s);
  EXPECT_GT(ours, std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 50)));  // after 2020
}

}  // namespace
}  // namespace tavrin::platform
