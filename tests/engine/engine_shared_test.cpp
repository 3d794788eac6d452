/*
 * Checks the state record that the engine and its callers share, then the start of the engine and
 * the bookkeeping of pointer places. The record's tests change its atomics and guarded values
 * directly, call one operation, and read back the flags, the status text and the number of
 * redraws. Waiting is tested with real threads, which are joined before the record they refer to
 * goes away. The start tests run the engine on fake input and scripted devices. In one of them a
 * custom thread starter refuses a thread, to show that a failed start throws and leaves no thread
 * working.
 */
#include "engine/engine_shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fake_device_poller.h"
#include "platform/fake_input_synthesizer.h"
#include "test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A record with a redraw handle that counts its calls.
struct SharedFixture : ::testing::Test {
  // Both members have default initializers, which run before this body, so the counter exists when
  // the handle captures it. The handle keeps its own reference to the counter and can be called
  // even after the fixture's pointer is gone.
  SharedFixture() {
    shared->redraw_handle.set([counter = redraws] { counter->fetch_add(1); });
  }
  std::shared_ptr<EngineShared> shared = std::make_shared<EngineShared>();
  std::shared_ptr<std::atomic<int>> redraws = std::make_shared<std::atomic<int>>(0);
};

// Button, click kind and last field are the same for each step, so in these tests steps differ by
// position alone and the coordinates are enough to tell which ones survived.
Step step_at(std::int32_t x, std::int32_t y) {
  return Step{x, y, MouseButton::Left, ClickKind::Single, 0};
}

// Each status change asks for one redraw and the stop for one more, hence 2 and then 3. Setting
// `running` directly does not touch the counter, so the third call can only come from stop().
TEST_F(SharedFixture, StatusAndStopRequestARedraw) {
  shared->set_status("one");
  EXPECT_EQ(shared->status.get(), "one");
  shared->set_status(std::string("two"));
  EXPECT_EQ(shared->status.get(), "two");
  EXPECT_EQ(redraws->load(), 2);

  shared->running.store(true);
  shared->stop();
  EXPECT_FALSE(shared->running.load());
  EXPECT_EQ(shared->status.get(), "two") << "stop leaves the final status to the engine";
  EXPECT_EQ(redraws->load(), 3);
}

// The replacement is a compare-and-set on the text. The first call expects F7 while the status
// says F6, so neither text nor redraw count moves and the single redraw is from set_status. The
// second call matches and adds one.
TEST_F(SharedFixture, ReplaceStatusOnlyReplacesTheExpectedText) {
  shared->set_status(ready_text(Hotkey{false, false, false, "F6"}));
  shared->replace_status("Ready — press F7 to start/stop", "wrong");
  EXPECT_EQ(shared->status.get(), "Ready — press F6 to start/stop");
  EXPECT_EQ(redraws->load(), 1);
  shared->replace_status("Ready — press F6 to start/stop", "Ready — press Ctrl+F9 to start/stop");
  EXPECT_EQ(shared->status.get(), "Ready — press Ctrl+F9 to start/stop");
  EXPECT_EQ(redraws->load(), 2);
}

// The three toggles are a start, a stop and a start. The last passes no modifiers, so the Ctrl and
// Shift of the first run must be overwritten with 0 and not carried over into the new run.
TEST_F(SharedFixture, EachStartSetsTheModifiersItsFirstActionWaitsFor) {
  shared->toggle(kModifierCtrl | kModifierShift);
  EXPECT_EQ(shared->start_modifiers.load(), kModifierCtrl | kModifierShift);
  shared->toggle(kModifierCtrl);  // a stop leaves them
  shared->toggle();               // the window's button
  EXPECT_TRUE(shared->running.load());
  EXPECT_EQ(shared->start_modifiers.load(), 0);
}

// A new record has no redraw handle. Asking for a redraw must then be a no-op, and the status must
// still be stored.
TEST(EngineSharedRedraw, WithoutHandleDoesNothing) {
  EngineShared shared;
  shared.request_redraw();
  shared.set_status("fine");
  EXPECT_EQ(shared.status.get(), "fine");
}

// The count is cleared by a start and not by a stop: 7 becomes 0 when the run begins, while 42 is
// still readable after it ended. Each toggle asks for exactly one redraw.
TEST_F(SharedFixture, ToggleStartsThenStopsKeepingTheCount) {
  shared->count.store(7);
  const auto before = Clock::now();
  shared->toggle();
  EXPECT_TRUE(shared->running.load());
  EXPECT_EQ(shared->count.load(), 0u);
  ASSERT_TRUE(shared->run_started.get().has_value());
  EXPECT_GE(*shared->run_started.get(), before);
  EXPECT_EQ(redraws->load(), 1);

  shared->count.store(42);  // as if the engine had performed 42 actions
  shared->toggle();
  EXPECT_FALSE(shared->running.load());
  EXPECT_EQ(shared->count.load(), 42u);
  EXPECT_EQ(redraws->load(), 2);
}

// While a recording is on, toggle() must return before any side effect: the old count of 5 stays,
// no start time is set and no redraw is requested.
TEST_F(SharedFixture, ToggleWhileRecordingChangesNothing) {
  shared->recording.store(true);
  shared->count.store(5);
  shared->toggle();
  EXPECT_FALSE(shared->running.load());
  EXPECT_EQ(shared->count.load(), 5u);
  EXPECT_FALSE(shared->run_started.get().has_value());
  EXPECT_EQ(redraws->load(), 0);
}

// The reverse guard: a run in progress blocks a recording. The steps already in the list and the
// status must survive, so the check has to come before anything is cleared.
TEST_F(SharedFixture, BeginRecordingDuringARunDoesNothing) {
  shared->running.store(true);
  shared->recorded_steps.set({step_at(1, 2)});
  shared->set_status("Running");
  shared->begin_recording();
  EXPECT_FALSE(shared->recording.load());
  EXPECT_EQ(shared->recorded_steps.get().size(), 1u);
  EXPECT_EQ(shared->status.get(), "Running");
}

TEST_F(SharedFixture, BeginRecordingStartsAfreshEachTime) {
  shared->recorded_steps.set({step_at(1, 2), step_at(3, 4)});
  shared->begin_recording();
  EXPECT_TRUE(shared->recording.load());
  EXPECT_TRUE(shared->recorded_steps.get().empty());
  EXPECT_EQ(shared->status.get(), "Recording clicks… press the record hotkey to finish");

  // The recording flag is still set here, so this shows that a second begin during a recording
  // also throws away the steps gathered so far.
  shared->recorded_steps.set({step_at(5, 6)});
  shared->begin_recording();
  EXPECT_TRUE(shared->recorded_steps.get().empty());
}

// Ending a recording moves the steps into the result and leaves the list empty. A second end finds
// 0 steps, which shows in the status, but it must not overwrite the three-step result that nobody
// has taken yet.
TEST_F(SharedFixture, EndRecordingTwiceKeepsTheFirstResult) {
  shared->begin_recording();
  shared->recorded_steps.set({step_at(1, 1), step_at(2, 2), step_at(3, 3)});
  shared->end_recording();
  EXPECT_FALSE(shared->recording.load());
  EXPECT_EQ(shared->status.get(), "Recorded 3 steps");
  EXPECT_TRUE(shared->recorded_steps.get().empty());

  shared->end_recording();
  EXPECT_EQ(shared->status.get(), "Recorded 0 steps");
  const auto result = shared->recording_result.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<Step>{step_at(1, 1), step_at(2, 2), step_at(3, 3)}));
}

// A new, non-empty recording wins over a result still waiting: the waiting step (9, 9) is replaced
// by (4, 4), not joined with it. The call works from the step list even though begin_recording()
// was not called first.
TEST_F(SharedFixture, EndRecordingReplacesAnUntakenResult) {
  shared->recording_result.set(std::vector<Step>{step_at(9, 9)});
  shared->recorded_steps.set({step_at(4, 4)});
  shared->end_recording();
  EXPECT_EQ(shared->recording_result.get(), std::optional(std::vector<Step>{step_at(4, 4)}));
}

TEST_F(SharedFixture, BeginPickReplacesTheTarget) {
  shared->begin_pick(kPickFixedPoint);
  const auto first = shared->pick_armed.get();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(shared->pick_target.load(), kPickFixedPoint);
  EXPECT_EQ(shared->status.get(), "Click anywhere on the screen to pick a location");

  // Separates the two clock readings, because the comparison below is strict and would fail if
  // both picks were armed at the same instant.
  std::this_thread::sleep_for(2ms);
  shared->begin_pick(kPickSequenceStep);
  EXPECT_EQ(shared->pick_target.load(), kPickSequenceStep);
  EXPECT_GT(*shared->pick_armed.get(), *first);
}

// The rectangle holds two corners, not a position and a size: with 100, 200, 300, 400, x runs from
// 100 to 300, so (301, 300) is outside although a width of 300 would include it. Before a
// rectangle is set, no point counts as inside.
TEST(EngineSharedWindow, PointInWindowCountsEdgesAsInside) {
  EngineShared shared;
  EXPECT_FALSE(shared.point_in_window(0, 0)) << "no rectangle reported yet";
  shared.window_rect.set(platform::WindowRect{100, 200, 300, 400});
  struct Case {
    std::int32_t x, y;
    bool inside;
  };
  const Case cases[] = {
      {100, 200, true},  {300, 400, true},  {100, 400, true}, {300, 200, true},
      {200, 300, true},  {99, 300, false},  {301, 300, false}, {200, 199, false},
      {200, 401, false}, {-200, -300, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared.point_in_window(c.x, c.y), c.inside) << c.x << ", " << c.y;
  }
}

// Wall-clock bounds are generous: a busy machine may be slow to wake a
// thread, never early.
TEST(EngineSharedSleep, SleepsWhileRunningAndEndsOnStop) {
  using std::chrono::milliseconds;
  constexpr std::uint64_t kLongest = std::numeric_limits<std::uint64_t>::max();
  struct SleepCase {
    const char* name;
    bool running;
    std::uint64_t ms;
    std::optional<milliseconds> stop_after;  // stop() from this thread after that long
    // True only if the record is still running when the wait ends. A wait of 0 ms therefore
    // returns false when not running and true when running.
    bool result;
    milliseconds at_least;  // from the start of the sleep
    milliseconds within;    // from the stop, or from the start without one
  };
  const SleepCase cases[] = {
      {"zero, not running", false, 0, std::nullopt, false, 0ms, 500ms},
      {"zero, running", true, 0, std::nullopt, true, 0ms, 500ms},
      {"not running, long", false, 10'000, std::nullopt, false, 0ms, 1s},
      {"running, the whole time", true, 30, std::nullopt, true, 30ms, 10s},
      {"stopped from another thread", true, 1000, 50ms, false, 50ms, 500ms},
      // The deadline saturates instead of wrapping into the past.
      {"stopped, longest wait", true, kLongest, 50ms, false, 50ms, 500ms},
  };
  for (const SleepCase& row : cases) {
    SCOPED_TRACE(row.name);
    EngineShared shared;
    shared.running.store(row.running);
    // Starts as the opposite of the expected value, so the check below can pass only on what the
    // sleeper stored.
    std::atomic<bool> result{!row.result};
    std::atomic<bool> done{false};
    const auto started = Clock::now();
    // The lambda refers to locals of this loop pass, so the thread has to be joined before the
    // pass ends. The check made while it runs is an EXPECT, since an ASSERT would return past the
    // join and destroy a joinable thread, which terminates the program.
    std::thread sleeper([&] {
      result = shared.sleep_while_running(row.ms);
      done = true;
    });
    auto measured_from = started;
    if (row.stop_after) {
      std::this_thread::sleep_for(*row.stop_after);
      EXPECT_FALSE(done.load()) << "returned before the stop";
      // Read before stop() so that the bound covers the whole wake-up. In the 1000 ms row a sleep
      // that ignored the stop would last about 950 ms more and break the 500 ms limit.
      measured_from = Clock::now();
      shared.stop();
    }
    sleeper.join();
    const auto ended = Clock::now();
    EXPECT_EQ(result.load(), row.result);
    EXPECT_GE(ended - started, row.at_least);
    EXPECT_LT(ended - measured_from, row.within);
  }
}

// Three outcomes in turn: nothing in progress succeeds even with no time to wait, an action that
// does not end gives false after 20 ms, and one that ends after about 30 ms gives true well inside
// the 5 s limit.
TEST(EngineSharedRelease, WaitsForTheActionInProgress) {
  EngineShared shared;
  EXPECT_TRUE(shared.wait_for_release(0ms));

  shared.action_in_progress.store(true);
  EXPECT_FALSE(shared.wait_for_release(20ms));

  std::thread engine([&] {
    std::this_thread::sleep_for(30ms);
    shared.action_in_progress.store(false);
  });
  EXPECT_TRUE(shared.wait_for_release(5s));
  engine.join();
}

struct StartCase {
  Hotkey hotkey;
  const char* status;
};

TEST(StartEngine, CopiesSettingsAndShowsTheReadyText) {
  const StartCase cases[] = {
      {Hotkey{false, false, false, "F6"}, "Ready — press F6 to start/stop"},
      {Hotkey{true, true, true, "F8"}, "Ready — press Ctrl+Shift+Alt+F8 to start/stop"},
      {Hotkey{false, true, false, "KeyA"}, "Ready — press Shift+KeyA to start/stop"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.status);
    Config config;
    config.hotkey_toggle = c.hotkey;
    config.ms = 250;
    auto input = platform::FakeInput::create();
    auto devices = platform::ScriptedDevices::create();
    auto redraws = std::make_shared<std::atomic<int>>(0);
    // The callback owns a share of the counter, so it stays valid for as long as the engine keeps
    // the callback. Redraws are checked only from below, because further ones do no harm.
    Engine engine =
        start_engine(config, [redraws] { redraws->fetch_add(1); }, {input->factory(), devices->factory(), {}});
    EXPECT_EQ(engine->config.get(), config);
    EXPECT_EQ(engine->status.get(), c.status);
    EXPECT_GE(redraws->load(), 1);
    EXPECT_FALSE(engine->running.load());
    // The watcher thread is alive: it polls the scripted devices.
    EXPECT_TRUE(devices->wait_for_polls(2, 5s));
  }
}

// A starter that refuses one thread and starts the others for real, so the
// test can see whether they end.
TEST(StartEngine, AThreadThatCannotStartFailsTheStartAndNothingIsLeftRunning) {
  struct RefusalCase {
    // Position of the refused request, counted from 0, which is also the number of threads started
    // before it.
    int refused;  // 0: the engine thread, 1: the watcher thread
    const char* message;
  };
  const RefusalCase cases[] = {
      {0, "the engine thread could not be started"},
      {1, "the watcher thread could not be started"},
  };
  for (const RefusalCase& c : cases) {
    // Every synthesizer and poller made: a thread that made one could act.
    auto made = std::make_shared<std::atomic<int>>(0);
    auto input = platform::FakeInput::create();
    auto devices = platform::ScriptedDevices::create();
    const platform::InputSynthesizerFactory make_synthesizer = [made, make = input->factory()] {
      made->fetch_add(1);
      return make();
    };
    const platform::DevicePollerFactory make_poller = [made, make = devices->factory()] {
      made->fetch_add(1);
      return make();
    };
    int asked = 0;
    std::vector<std::thread> started;
    auto ended = std::make_shared<std::atomic<int>>(0);
    // Compares the position before raising it. For case 1 the first request gets 0 and starts a
    // real thread, and the second gets 1 and is refused. `asked` ends at `refused` + 1 only if
    // start_engine() gives up at the first refusal.
    const ThreadStarter starter = [&](std::function<void()> body) {
      if (asked++ == c.refused) return false;
      // Counts a thread once its body has returned. The counter is shared by value because a
      // detached thread may outlive this loop pass.
      started.emplace_back([body = std::move(body), ended] {
        body();
        ended->fetch_add(1);
      });
      return true;
    };

    try {
      start_engine(Config{}, {}, {make_synthesizer, make_poller, {}}, starter);
      ADD_FAILURE() << "started although thread " << c.refused << " was refused";
    } catch (const ThreadStartError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(asked, c.refused + 1) << "a thread was asked for after one was refused";
    ASSERT_EQ(started.size(), static_cast<std::size_t>(c.refused));

    // The exception can arrive before the thread already started has wound up, so its end is
    // polled for. In case 0 there is no such thread and the condition holds at once.
    poll_until([&] { return ended->load() >= c.refused; });
    EXPECT_EQ(ended->load(), c.refused) << c.message << ": a started thread still runs";
    // Each factory adds to this count when called, so 0 means the thread that did start ended
    // without making a synthesizer or a poller.
    EXPECT_EQ(made->load(), 0) << c.message;
    for (std::thread& thread : started) {
      // A thread that did not end runs the engine's endless loop: let it go.
      if (ended->load() == c.refused) {
        thread.join();
      } else {
        thread.detach();
      }
    }
  }
}


// A pointer read late may show a place that the run left it at a moment ago:
// near any place of the last moments it is the run's own; near an older one,
// or away from all, it is the user's; near the last place always the run's.
TEST(Placements, APointerNearARecentPlaceIsTheRunsOwn) {
  const Clock::time_point t0 = Clock::now();
  Placements places;
  EXPECT_FALSE(places.moved_away({900, 900}, t0)) << "no place yet";
  // Place i lies at x = i * 100 and is stamped i ms after `t0`, so the last is (9900, 50) at 99
  // ms. The places are 100 px apart, which keeps a pointer from being near two of them.
  for (int i = 0; i < 100; ++i) {
    places.add(Placement{{i * 100, 50}, t0 + std::chrono::milliseconds(i)});
  }
  const auto since = t0 + std::chrono::milliseconds(60);
  // With `since` at 60 ms, places from x = 6000 up are recent. (9906, 58) is 6 and 8 px off the
  // last one, a straight-line distance of exactly 10, and still counts as near. (5050, 50) is 50
  // px from both neighbours.
  struct Case {
    platform::ScreenPoint pointer;
    bool moved;
  } cases[] = {
      {{9900, 50}, false},  // the last place
      {{9906, 58}, false},  // within 10 px of it
      {{7000, 55}, false},  // a place left at 70 ms
      {{5000, 50}, true},   // left at 50 ms: before `since`
      {{5050, 50}, true},   // between two places
      {{9900, 61}, true},   // 11 px from the last
      {{100, 50}, true},    // left at 1 ms
  };
  for (const Case& c : cases) {
    EXPECT_EQ(places.moved_away(c.pointer, since), c.moved) << c.pointer.x << ", " << c.pointer.y;
  }
}

}  // namespace
}  // namespace tavrin
