/*
 * Drives the engine loop end to end against fake input and fake windows. A test writes settings
 * into the shared record, starts a run through that record, and then checks the status text, the
 * action count and the timestamped events that the fakes logged. The loop runs on its own thread,
 * so tests synchronise by polling the record or waiting on the logs, with short sleeps where
 * nothing observable marks the moment. Settings must be in the record before the run starts,
 * because a run keeps those it started with. The later tests aim runs at a chosen window and check
 * that the real screen receives no clicks, keys or moves.
 */
#include "engine/run_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_input_synthesizer.h"
#include "platform/fake_window_finder.h"
#include "test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::Direction;
using platform::InputEvent;
using platform::ScreenPoint;

// The largest 64-bit value: adding anything to it wraps, so arithmetic that does not saturate
// shows up as a wait that ends far too early.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

// Searching backwards from position 0 can match only at the very start, which makes this a prefix
// test. Tests use it where the text ends in a count that is not known beforehand.
bool status_starts_with(EngineShared& shared, const std::string& prefix) {
  return shared.status.get().rfind(prefix, 0) == 0;
}

// Each test gets its own record and its own engine thread. The thread is
// detached (it never returns) and keeps polling its own record after the test.
struct RunFixture : ::testing::Test {
  // Must come before a run is expected to do anything, since no engine thread exists until then.
  // An empty factory falls back to the logging fake; a test passes its own to make the input fail.
  void start(platform::InputSynthesizerFactory factory = {}) {
    if (!factory) factory = input->factory();
    shared->set_status("idle");
    // The thread gets its own copy of the shared pointer, so the record stays alive after the
    // fixture is destroyed. Passing a plain reference would leave the detached loop polling freed
    // memory.
    std::thread(run_engine, shared, std::move(factory), windows->factory()).detach();
  }

  // Starts a run with the given settings and waits for its final status.
  std::string run(const Config& config, std::chrono::milliseconds timeout = 10s) {
    // Settings go in first because the run takes them when it starts. The placeholder status must
    // also precede the toggle: two runs in a row can both end with the same text, and without it
    // the old result would pass for the new one.
    shared->config.set(config);
    shared->set_status("waiting");
    shared->toggle();
    EXPECT_TRUE(poll_until([&] { return !shared->running.load(); }, timeout)) << "run did not end";
    // The running flag can drop before the final text is published, so a second poll waits until
    // the status is neither the placeholder nor the one shown during a run.
    EXPECT_TRUE(poll_until([&] { return shared->status.get() != "waiting" &&
                                        shared->status.get() != "Running"; }));
    return shared->status.get();
  }

  Engine shared = std::make_shared<EngineShared>();
  std::shared_ptr<platform::FakeInput> input = platform::FakeInput::create();
  // Built from the input fake, so it has to be declared after it: members are initialised in order
  // of declaration.
  std::shared_ptr<platform::FakeWindows> windows = platform::FakeWindows::create(input);
};

// A run with a 1 ms interval, so that tests are not slowed by waits they do not examine. The
// number matters only in the Times mode; callers using Forever or Duration pass 0.
Config quick(RepeatMode repeat, std::uint64_t times) {
  Config config;
  config.ms = 1;
  config.repeat = repeat;
  config.repeat_times = times;
  return config;
}

TEST_F(RunFixture, TimesPerformsExactlyThatManyActions) {
  start();
  EXPECT_EQ(run(quick(RepeatMode::Times, 3)), "Finished — 3 clicks");
  EXPECT_EQ(shared->count.load(), 3u);
  EXPECT_EQ(platform::click_count(input->events()), 3u);
  EXPECT_FALSE(shared->countdown_until.get().has_value());

  // Empties the log so that the next count covers one run only. The further runs also show that
  // the same thread serves one after another.
  input->clear();
  EXPECT_EQ(run(quick(RepeatMode::Times, 0)), "Finished — 1 clicks") << "0 behaves as 1";
  EXPECT_EQ(platform::click_count(input->events()), 1u);

  input->clear();
  Config keys = quick(RepeatMode::Times, 2);
  keys.action = Action::Key;
  keys.key = "F13";
  EXPECT_EQ(run(keys), "Finished — 2 presses");
  const auto presses = platform::keys_only(input->events());
  // A press without a hold is logged as a single event, so two presses give two entries; a held
  // key gives a separate press and release instead.
  ASSERT_EQ(presses.size(), 2u);
  // The name F13 is expected to arrive as the plain character f, not as a function key.
  EXPECT_EQ(presses[0].stroke, platform::KeyStroke::character(U'f'));
}

TEST_F(RunFixture, StopDuringTheStartDelayClicksNothing) {
  start();
  Config config;
  config.start_delay_s = 5;
  shared->config.set(config);
  // Taken before the toggle, so the deadline must lie about 5 s after it; asking for 4 s leaves a
  // second of slack.
  const auto started = Clock::now();
  shared->toggle();
  // The deadline is present only while the delay runs. Waiting for it makes sure that the next
  // toggle stops a run inside its delay.
  ASSERT_TRUE(poll_until([&] { return shared->countdown_until.get().has_value(); }));
  const auto until = *shared->countdown_until.get();
  EXPECT_GE(until - started, 4s);
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  EXPECT_EQ(shared->status.get(), "Stopped — 0 clicks");
  // Being done within 3 s of a 5 s delay proves that the stop cut the delay short.
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_FALSE(shared->countdown_until.get().has_value());
  EXPECT_TRUE(platform::buttons_only(input->events()).empty());
}

TEST_F(RunFixture, EmptySequenceEndsAfterTheDelay) {
  start();
  Config config;
  config.target = Target::Sequence;
  config.start_delay_s = 1;
  const auto started = Clock::now();
  // The run still goes through its start delay before it reports that there is nothing to click,
  // which the elapsed time below confirms.
  EXPECT_EQ(run(config), "Sequence is empty — 0 clicks");
  EXPECT_GE(Clock::now() - started, 1s);
  EXPECT_TRUE(platform::buttons_only(input->events()).empty());

  // The key action does not look at the target.
  Config keys = quick(RepeatMode::Times, 2);
  keys.action = Action::Key;
  keys.target = Target::Sequence;
  EXPECT_EQ(run(keys), "Finished — 2 presses");
}

// The corner is a quadrant, not a point: a pointer trips it when both coordinates are at most 1
// beyond the primary output's origin. With the origin at (1280, 200), (1281, 201) trips it and so
// does (-5, 150), while (1282, 200) is 2 too far right and (0, 202) is 2 too low.
TEST_F(RunFixture, FailSafeCorner) {
  start();
  struct Case {
    ScreenPoint pointer;
    bool failsafe;
    const char* status;
    // Rows that leave this out keep the usual origin of (0, 0).
    ScreenPoint primary_origin = {0, 0};
  };
  const char* const corner = "Fail-safe: mouse in top-left corner — 0 clicks";
  const char* const finished = "Finished — 2 clicks";
  // In the last row the horizontal distance is 2147483647 + 2147483648 = 4294967295. In 32 bits
  // that would wrap to -1 and look like the corner, so the comparison has to be made in a wider
  // type.
  const Case cases[] = {
      {{1, 1}, true, corner},
      {{0, 0}, true, corner},
      {{-10, -20}, true, corner},
      {{2, 0}, true, finished},
      {{0, 2}, true, finished},
      {{0, 0}, false, finished},
      // A primary output whose corner is not the root's (X11): the corner
      // follows it, and the root's corner is no longer one.
      {{1280, 200}, true, corner, {1280, 200}},
      {{1281, 201}, true, corner, {1280, 200}},
      {{-5, 150}, true, corner, {1280, 200}},
      {{1282, 200}, true, finished, {1280, 200}},
      {{0, 202}, true, finished, {1280, 200}},
      {{0, 0}, true, corner, {1280, 200}},
      {{1280, 0}, true, corner, {1280, 200}},
      {{1280, 0}, false, finished, {1280, 200}},
      // Far-off positions do not overflow the comparison.
      {{2147483647, -2147483647 - 1}, true, finished, {-2147483647 - 1, 0}},
  };
  for (const Case& c : cases) {
    // Pointer and origin are set before the run, because the corner is tested before the first
    // action: a tripped run must report 0 clicks.
    input->set_pointer(c.pointer);
    input->set_primary_origin(c.primary_origin);
    Config config = quick(RepeatMode::Times, 2);
    config.failsafe = c.failsafe;
    EXPECT_EQ(run(config), c.status) << c.pointer.x << ", " << c.pointer.y << " with the primary at "
                                     << c.primary_origin.x << ", " << c.primary_origin.y;
  }
  // The last row left the origin at the far left edge of the number range, where the pointer at
  // (0, 1) used below would not count as being in the corner.
  input->set_primary_origin({0, 0});

  // Reaching the corner during a run ends it before the next action.
  input->set_pointer(ScreenPoint{500, 500});
  Config config = quick(RepeatMode::Forever, 0);
  config.ms = 20;
  shared->config.set(config);
  shared->toggle();
  // Two finished actions show that the run was truly under way before the pointer moves.
  ASSERT_TRUE(poll_until([&] { return shared->count.load() >= 2; }));
  input->set_pointer(ScreenPoint{0, 1});
  ASSERT_TRUE(poll_until([&] { return !shared->running.load(); }));
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Fail-safe"); }));
  // The count is read after the run has ended, when it no longer changes, so it must match the
  // number in the text exactly.
  EXPECT_EQ(shared->status.get(), "Fail-safe: mouse in top-left corner — " +
                                      std::to_string(shared->count.load()) + " clicks");
}

// A run held to click lasts only while its hotkey is down: it starts at once.
TEST_F(RunFixture, AHeldRunHasNoStartDelay) {
  start();
  Config config = quick(RepeatMode::Times, 1);
  config.start_delay_s = 60;
  shared->config.set(config);
  // Started directly and marked as held, with no hotkey modifiers to wait for. Had the 60 s delay
  // applied, the 5 s limit below would run out.
  shared->start_run(0, /*held=*/true);
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Finished"); }, 5s));
  EXPECT_EQ(platform::click_count(input->events()), 1u);
}

// "Stop when I move the mouse": the run's own moves, however far apart, never
// end it; the user's move away from where it left the pointer does, at the
// next action, and during a hold too (whose button is released).
TEST_F(RunFixture, TheUsersMoveEndsARunButItsOwnMovesDoNot) {
  start();
  Config config = quick(RepeatMode::Forever, 0);
  config.stop_on_move = true;
  config.target = Target::Sequence;
  // The steps lie 1200 and 850 pixels apart, so the run's own jumps are far larger than a small
  // movement by hand. Telling them apart needs the place where the run last put the pointer, not
  // the size of the move.
  config.steps = {Step{0, 900, MouseButton::Left, ClickKind::Single, 0},
                  Step{1200, 900, MouseButton::Left, ClickKind::Single, 0},
                  Step{1200, 50, MouseButton::Left, ClickKind::Single, 0}};
  shared->config.set(config);
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return shared->count.load() >= 200; }));
  EXPECT_TRUE(shared->running.load());
  // This point belongs to none of the steps, so the pointer is no longer where the run left it.
  input->set_pointer(ScreenPoint{600, 500});
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped: you moved the mouse"); }));
  EXPECT_EQ(shared->status.get(),
            "Stopped: you moved the mouse — " + std::to_string(shared->count.load()) + " clicks");

  // Where the cursor is, the run has no place of its own: the option does nothing.
  config.target = Target::Cursor;
  shared->config.set(config);
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return shared->count.load() >= 5; }));
  input->set_pointer(ScreenPoint{100, 100});
  // At a 1 ms interval this leaves time for many more ticks, any of which would have ended the run
  // had the option applied.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shared->running.load());
  shared->stop();
  // Waits for the run to be truly over, so that none of its events land after the log is cleared
  // and get mistaken for the next run's press.
  ASSERT_TRUE(poll_until([&] { return !shared->in_run.load(); }));

  input->clear();
  config.target = Target::Fixed;
  config.fixed_x = 300;
  config.fixed_y = 300;
  config.hold_ms = 60'000;
  shared->config.set(config);
  shared->toggle();
  // A press as the newest event means that the button is down and the 60 s hold has begun.
  ASSERT_TRUE(input->wait_until(
      [](const auto& e) { return !e.empty() && e.back().direction == Direction::Press; }, 5s));
  // The recorded place is what the user's move is measured against, so the test must not move the
  // pointer before that place exists.
  ASSERT_TRUE(poll_until([&] { return shared->placed.get().last().has_value(); }));
  input->set_pointer(ScreenPoint{360, 300});
  // The 5 s limit is far below the 60 s hold, so passing means that the move is noticed during the
  // hold, not at the next action.
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped: you moved the mouse"); }, 5s));
  EXPECT_EQ(input->events().back().direction, Direction::Release);
}

TEST_F(RunFixture, StopCutsAHoldAndTheActionCounts) {
  start();
  Config config;
  config.action = Action::Key;
  config.key = "Tab";
  config.hold_ms = 10'000;
  shared->config.set(config);
  shared->toggle();
  // The first key event is the press, so from here on the key is down and the 10 s hold is
  // running.
  ASSERT_TRUE(input->wait_until([](const auto& e) { return !platform::keys_only(e).empty(); }, 5s));
  EXPECT_TRUE(shared->action_in_progress.load());
  const auto stopped_at = Clock::now();
  shared->stop();
  // Blocks until no action holds anything down, or fails after 2 s. The release is then already in
  // the log, which lets the next lines read it without polling.
  EXPECT_TRUE(shared->wait_for_release(2s)) << "the window's close would leave the key down";
  const auto keys = platform::keys_only(input->events());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].direction, Direction::Press);
  EXPECT_EQ(keys[1].direction, Direction::Release);
  // Measured from the stop to the release's own timestamp, so slow polling in the test cannot
  // spoil the result.
  EXPECT_LT(keys[1].at - stopped_at, 1s);
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  // An action cut short still counts, because its press did reach the target.
  EXPECT_EQ(shared->status.get(), "Stopped — 1 presses");
}

TEST_F(RunFixture, StopDuringALongWaitIsPrompt) {
  start();
  Config config;
  config.secs = 10;
  shared->config.set(config);
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return shared->count.load() == 1; }));
  // Gives the run time to enter its long wait, so that the stop has to interrupt the wait itself.
  std::this_thread::sleep_for(50ms);
  const auto stopped_at = Clock::now();
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  EXPECT_LT(Clock::now() - stopped_at, 1s);
  EXPECT_EQ(shared->status.get(), "Stopped — 1 clicks");
}

TEST_F(RunFixture, FirstActionWaitsUntilTheStartingHotkeysModifiersAreUp) {
  start();
  struct Case {
    const char* what;
    Modifiers held;  // the hotkey's, as toggle is given them
    Modifiers down;  // as the watcher sees them
    bool waits;
  };
  // What matters is the overlap of the two masks. Ctrl+Alt against Alt leaves Alt, so the run
  // waits; Ctrl against Shift leaves nothing, and a start from the window has no modifiers of its
  // own, so these two run at once.
  const Case cases[] = {
      {"its Ctrl still down", kModifierCtrl, kModifierCtrl, true},
      {"one of its two still down", kModifierCtrl | kModifierAlt, kModifierAlt, true},
      {"a modifier it does not have", kModifierCtrl, kModifierShift, false},
      {"started from the window", 0, kModifierCtrl | kModifierShift | kModifierAlt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input->clear();
    // Stored before the toggle so that the engine sees the modifiers as down the first time it
    // looks.
    shared->modifiers_down.store(c.down);
    shared->config.set(quick(RepeatMode::Times, 2));
    shared->set_status("waiting");
    shared->toggle(c.held);
    // The earliest possible time makes the later comparison hold trivially for rows that do not
    // wait.
    auto released = Clock::time_point::min();
    if (c.waits) {
      std::this_thread::sleep_for(150ms);
      EXPECT_TRUE(platform::buttons_only(input->events()).empty());
      EXPECT_TRUE(shared->running.load());
      // Read before the modifiers are cleared. In the opposite order a prompt click could carry an
      // earlier time than this and fail the test wrongly.
      released = Clock::now();
      shared->modifiers_down.store(0);
    }
    // A run that should not wait finishes with the modifiers still down.
    ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Finished"); }));
    EXPECT_EQ(shared->status.get(), "Finished — 2 clicks");
    const auto clicks = platform::buttons_only(input->events());
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_GE(clicks[0].at, released);
    shared->modifiers_down.store(0);
  }

  // The wait is stop-aware.
  shared->modifiers_down.store(kModifierCtrl);
  // The modifier stays down throughout, so only the second toggle can end this wait, and it must
  // do so with 0 clicks.
  shared->toggle(kModifierCtrl);
  std::this_thread::sleep_for(50ms);
  const auto stopped_at = Clock::now();
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  EXPECT_LT(Clock::now() - stopped_at, 1s);
  EXPECT_EQ(shared->status.get(), "Stopped — 0 clicks");
  shared->modifiers_down.store(0);
}

// A key action on the toggle hotkey's own key waits for the user's finger to
// leave that key before its first press; any other action does not.
TEST_F(RunFixture, AKeyActionOnTheToggleKeyWaitsUntilTheUserLetsGoOfIt) {
  start();
  struct Case {
    const char* key;
    Action action;
    bool waits;
  };
  // The settings leave the toggle hotkey at its default, and the rows rely on its key being F6.
  // The run waits only when both the key and the action match: Space is another key, and a mouse
  // action presses no key at all.
  const Case cases[] = {
      {"F6", Action::Key, true},
      {"Space", Action::Key, false},
      {"F6", Action::Mouse, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    input->clear();
    Config config = quick(RepeatMode::Times, 1);
    config.action = c.action;
    config.key = c.key;
    shared->config.set(config);
    // Set before the start, as if the user's finger were still on the key that started the run.
    shared->toggle_key_down.store(true);
    shared->set_status("waiting");
    shared->toggle();
    auto released = Clock::time_point::min();
    if (c.waits) {
      std::this_thread::sleep_for(150ms);
      EXPECT_EQ(input->event_count(), 0u) << "pressed while the user still held it";
      // Noted before the key is marked as up, so that no correct press can appear to come earlier
      // than it.
      released = Clock::now();
      shared->toggle_key_down.store(false);
    }
    ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Finished"); }));
    ASSERT_FALSE(input->events().empty());
    EXPECT_GE(input->events().front().at, released);
    shared->toggle_key_down.store(false);
  }
}

TEST_F(RunFixture, LaterActionsWaitWhileAModifierOfTheToggleHotkeyIsDown) {
  start();
  Config config;
  config.ms = 20;
  config.hotkey_toggle = Hotkey{true, false, false, "F9"};
  shared->config.set(config);
  shared->toggle();  // from the window
  ASSERT_TRUE(poll_until([&] { return shared->count.load() >= 2; }));

  // Returns how many actions complete in 200 ms with the given modifiers down. At a 20 ms interval
  // a free run manages about ten, so asking for 2 leaves room for a slow machine, while a paused
  // run must give exactly 0.
  const auto count_while_held = [&](Modifiers down) {
    shared->modifiers_down.store(down);
    std::this_thread::sleep_for(100ms);  // lets an action already under way end
    const std::uint64_t before = shared->count.load();
    std::this_thread::sleep_for(200ms);
    return shared->count.load() - before;
  };
  EXPECT_GE(count_while_held(kModifierShift), 2u) << "paused for a modifier not in the hotkey";
  // Ctrl belongs to the hotkey, so it pauses the run even with an unrelated modifier also down.
  EXPECT_EQ(count_while_held(kModifierCtrl | kModifierShift), 0u);
  EXPECT_GE(count_while_held(0), 2u) << "did not go on once Ctrl was up";

  // Ctrl on the way to Ctrl+F9: the stop finds the run waiting.
  EXPECT_EQ(count_while_held(kModifierCtrl), 0u);
  const std::uint64_t before_stop = shared->count.load();
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  // The stop must not let one more action slip out of the paused run.
  EXPECT_EQ(shared->count.load(), before_stop);
  shared->modifiers_down.store(0);
}

TEST_F(RunFixture, StepDelaysReplaceTheInterval) {
  start();
  Config config = quick(RepeatMode::Times, 4);
  config.ms = 100;
  config.target = Target::Sequence;
  // A step's delay applies after that step, and 0 means the general interval. The gaps between the
  // four clicks are therefore at least 100, 500 and 100 ms.
  config.steps = {Step{10, 10, MouseButton::Left, ClickKind::Single, 0},
                  Step{20, 20, MouseButton::Left, ClickKind::Single, 500},
                  Step{30, 30, MouseButton::Left, ClickKind::Single, 0}};
  EXPECT_EQ(run(config), "Finished — 4 clicks");
  const auto clicks = platform::buttons_only(input->events());
  ASSERT_EQ(clicks.size(), 4u);
  EXPECT_GE(clicks[1].at - clicks[0].at, 100ms);
  EXPECT_GE(clicks[2].at - clicks[1].at, 500ms);
  EXPECT_GE(clicks[3].at - clicks[2].at, 100ms);
  EXPECT_LT(clicks[1].at - clicks[0].at, clicks[2].at - clicks[1].at);
  const auto moves = platform::moves_only(input->events());
  ASSERT_EQ(moves.size(), 4u);
  // Four clicks over three steps wrap round, so the fourth goes back to the first step's point.
  EXPECT_EQ(moves[3].point, (ScreenPoint{10, 10}));
}

TEST_F(RunFixture, OwnWindowIsRetriedWithoutCounting) {
  start();
  // The four numbers act as left, top, right and bottom: (500, 500) is inside, and (700, 700)
  // further down is past both far edges.
  shared->window_rect.set(platform::WindowRect{400, 400, 600, 600});
  input->set_pointer(ScreenPoint{500, 500});
  Config config = quick(RepeatMode::Times, 2);
  config.ms = 1000;  // the retry runs every 50 ms, not at the interval
  shared->config.set(config);
  shared->toggle();
  ASSERT_TRUE(input->wait_until(
      [](const auto& e) {
        int queries = 0;
        for (const InputEvent& event : e) queries += event.kind == InputEvent::Kind::PointerQuery;
        // Each attempt reads the pointer. Eight attempts 50 ms apart take about 0.4 s, whereas at
        // the 1000 ms interval they would need some 7 s and miss the limit.
        return queries >= 8;
      },
      5s));
  EXPECT_EQ(shared->count.load(), 0u);
  EXPECT_TRUE(platform::buttons_only(input->events()).empty());

  input->set_pointer(ScreenPoint{700, 700});
  // Only now does a click go through. The next is a full interval away, which leaves time to stop
  // with the count still at 1.
  ASSERT_TRUE(poll_until([&] { return shared->count.load() == 1; }));
  shared->stop();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  EXPECT_EQ(shared->status.get(), "Stopped — 1 clicks");
}

// The fail-safe's reading serves the own-window test of a click that does not
// move the pointer; a click that moves it must ask again where it landed.
TEST_F(RunFixture, PointerIsReadOncePerClickUnlessTheClickMovesIt) {
  start();
  // Average number of pointer readings per click over a run of four. The exact comparison of
  // doubles is sound because 4 / 4 and 8 / 4 have no rounding.
  const auto queries_per_click = [&](Target target) {
    input->clear();
    Config config = quick(RepeatMode::Times, 4);
    config.target = target;
    config.fixed_x = 300;
    config.fixed_y = 300;
    run(config);
    std::size_t queries = 0;
    for (const InputEvent& event : input->events()) {
      queries += event.kind == InputEvent::Kind::PointerQuery;
    }
    return static_cast<double>(queries) / static_cast<double>(platform::click_count(input->events()));
  };
  EXPECT_EQ(queries_per_click(Target::Cursor), 1.0);
  EXPECT_EQ(queries_per_click(Target::Fixed), 2.0);

  // On the own window the reused reading still skips the click.
  shared->window_rect.set(platform::WindowRect{400, 400, 600, 600});
  input->set_pointer(ScreenPoint{500, 500});
  input->clear();
  Config config = quick(RepeatMode::Times, 1);
  shared->config.set(config);
  shared->toggle();
  // Several events without one button event among them mean that the click was skipped repeatedly,
  // not merely that it had not been tried yet.
  ASSERT_TRUE(input->wait_until([](const auto& e) { return e.size() >= 4; }, 5s));
  shared->stop();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  EXPECT_TRUE(platform::buttons_only(input->events()).empty());
}

// A tick that begins by reading the pointer (the fail-safe, or a click at the
// pointer, which may be on the own window) has it asked for while the wait
// before it ends, so that the answer is there when the tick starts.
TEST_F(RunFixture, EachWaitAsksAheadForThePointerThatTheNextTickReads) {
  struct Case {
    const char* name;
    bool failsafe;
    Action action;
    Target target;
    bool asks;
  } cases[] = {
      {"fail-safe at a fixed point", true, Action::Mouse, Target::Fixed, true},
      {"at the pointer", false, Action::Mouse, Target::Cursor, true},
      {"fixed point without fail-safe", false, Action::Mouse, Target::Fixed, false},
      {"key without fail-safe", false, Action::Key, Target::Cursor, false},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input->clear();
    // Waits of one slice: a slice woken late (wine, a loaded machine) cannot
    // overrun the wait's last part.
    Config config = quick(RepeatMode::Times, 3);
    config.ms = 4;
    config.failsafe = c.failsafe;
    config.action = c.action;
    config.target = c.target;
    config.fixed_x = 300;
    config.fixed_y = 300;
    config.key = "F13";
    run(config);

    const auto hints = input->pointer_hints();
    if (!c.asks) {
      EXPECT_TRUE(hints.empty());
      continue;
    }
    // Each hint belongs to a wait that follows an action, so three actions give three hints: the
    // last action is followed by a wait as well.
    ASSERT_EQ(hints.size(), 3u) << "one for each wait";
    const std::vector<InputEvent> events = input->events();
    for (const auto hint : hints) {
      // Late in the wait: at least half of its 4 ms after the action before it.
      std::optional<std::chrono::steady_clock::time_point> action;
      // Keeps the latest button or key event that is not after the hint, which is the action that
      // began this wait. Pointer readings and moves are passed over because they do not start a
      // wait.
      for (const InputEvent& event : events) {
        const bool acts = event.kind == InputEvent::Kind::Button || event.kind == InputEvent::Kind::Key;
        if (acts && event.at <= hint) action = event.at;
      }
      // A hint with no action before it would fail here, so none may be given ahead of the first
      // action.
      ASSERT_TRUE(action.has_value());
      EXPECT_GE(hint - *action, 2ms);
    }
  }
}

TEST_F(RunFixture, DurationEndsAfterTheWholeSeconds) {
  start();
  Config config = quick(RepeatMode::Duration, 0);
  config.repeat_secs = 0;  // behaves as 1
  config.ms = 50;
  config.start_delay_s = 1;  // not part of the duration
  const auto started = Clock::now();
  const std::string status = run(config);
  // One second of start delay plus one second of duration. If the delay counted towards the
  // duration, the run would be over after about 1 s.
  EXPECT_GE(Clock::now() - started, 2s);
  EXPECT_EQ(status, "Finished — " + std::to_string(shared->count.load()) + " clicks");
  // At 50 ms about twenty clicks fit into the second; the low bound tolerates a loaded machine.
  EXPECT_GE(shared->count.load(), 5u);
}

TEST_F(RunFixture, SettingsChangedDuringARunApplyToTheNext) {
  start();
  Config config = quick(RepeatMode::Times, 3);
  config.ms = 100;
  shared->config.set(config);
  shared->toggle();
  // The change comes after the first click with two still to go. Had it applied to this run, the
  // remaining clicks would be right ones and the total would reach 50.
  ASSERT_TRUE(poll_until([&] { return shared->count.load() == 1; }));
  Config changed = config;
  changed.repeat_times = 50;
  changed.button = MouseButton::Right;
  shared->config.set(changed);
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Finished"); }));
  EXPECT_EQ(shared->status.get(), "Finished — 3 clicks");
  for (const InputEvent& e : platform::buttons_only(input->events())) {
    EXPECT_EQ(e.button, platform::PointerButton::Left);
  }
}

// Values that only a hand-edited file can hold: the thread saturates instead of
// overflowing, stays responsive to a stop and runs again afterwards.
TEST_F(RunFixture, ExtremeValuesNeitherOverflowNorEndTheThread) {
  start();
  struct Case {
    const char* what;
    std::function<void(Config&)> edit;
    // Expected count at the stop: 0 when the run is still in its start delay, 1 when the huge
    // value takes effect during or after the first click.
    std::uint64_t done_before_stop;
  };
  const Case cases[] = {
      {"start_delay_s", [](Config& c) { c.start_delay_s = kAllOnes; }, 0},
      {"random_ms", [](Config& c) { c.random_ms = kAllOnes; }, 1},
      {"hours", [](Config& c) { c.hours = kAllOnes; }, 1},
      {"hold_ms", [](Config& c) { c.hold_ms = kAllOnes; }, 1},
  };
  for (const Case& c : cases) {
    input->clear();
    Config config;
    c.edit(config);
    shared->config.set(config);
    shared->set_status("waiting");
    shared->toggle();
    if (c.done_before_stop > 0) {
      ASSERT_TRUE(input->wait_until(
          [](const auto& e) { return !platform::buttons_only(e).empty(); }, 5s))
          << c.what;
    } else {
      // The start delay produces no click to wait for, so the deadline's presence shows that the
      // run has begun. A deadline that wrapped into the past would end the delay at once and let
      // clicks through.
      ASSERT_TRUE(poll_until([&] { return shared->countdown_until.get().has_value(); })) << c.what;
    }
    // Lets the run settle into the enormous wait or hold before the stop has to break it.
    std::this_thread::sleep_for(30ms);
    shared->stop();
    ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); })) << c.what;
    EXPECT_EQ(shared->status.get(),
              "Stopped — " + std::to_string(c.done_before_stop) + " clicks") << c.what;
    EXPECT_TRUE(shared->wait_for_release(1s));
  }
  EXPECT_EQ(run(quick(RepeatMode::Times, 2)), "Finished — 2 clicks");
}

// A synthesizer that throws from its button calls, as a broken platform might.
class ThrowingInput final : public platform::InputSynthesizer {
 public:
  std::optional<ScreenPoint> pointer_position() override { return ScreenPoint{500, 500}; }
  bool move_to(ScreenPoint) override { return true; }
  // Only the button call throws. Key calls succeed, so the same object can first fail a run and
  // then serve one, and the fixed pointer keeps clear of the fail-safe corner.
  bool mouse_button(platform::PointerButton, Direction) override {
    throw std::runtime_error("refused");
  }
  bool key(platform::KeyStroke, Direction) override { return true; }
  bool wheel(std::int32_t) override { return true; }
};

TEST_F(RunFixture, ExceptionsEndTheRunButNotTheThread) {
  start([] { return std::make_unique<ThrowingInput>(); });
  shared->config.set(quick(RepeatMode::Times, 3));
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return !shared->running.load(); }));
  // Read as soon as the running flag drops, so the engine must clear this flag first, even when
  // the action ends by an exception.
  EXPECT_FALSE(shared->action_in_progress.load());

  Config keys = quick(RepeatMode::Times, 3);
  keys.action = Action::Key;
  EXPECT_EQ(run(keys), "Finished — 3 presses") << "the thread is still serving runs";
}

TEST_F(RunFixture, NoSynthesizerStillRuns) {
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void, which does not fit the factory type. The run still counts its actions although
  // there is nothing to perform them.
  start([]() -> std::unique_ptr<platform::InputSynthesizer> { throw std::runtime_error("no X"); });
  EXPECT_EQ(run(quick(RepeatMode::Times, 3)), "Finished — 3 clicks");
}

// ---------------------------------------------------------------- into a window

const platform::WindowIdentity kNotes{"Notes — draft", "NotesMain", "notes.exe"};
// Origin (300, 200), 400 wide and 300 high: on the screen it covers columns 300 to 699 and rows
// 200 to 499. Client coordinates are screen coordinates minus the origin.
constexpr platform::ClientArea kNotesArea{{300, 200}, 400, 300};

// Takes the settings by value and returns the changed copy, so it can wrap a temporary. The window
// is named by title, class and program, not by a handle, so each run has to look it up.
Config into_notes(Config config) {
  config.window = ChosenWindow{kNotes.title, kNotes.class_name, kNotes.program};
  return config;
}

// What reached the screen that a run into a window must not touch.
std::vector<InputEvent> screen_input(const std::vector<InputEvent>& events) {
  std::vector<InputEvent> sent;
  for (const InputEvent& e : events) {
    // Reading the pointer changes nothing for the user, and a run into a window still does it for
    // the cursor target and the fail-safe.
    if (e.kind != InputEvent::Kind::PointerQuery) sent.push_back(e);
  }
  return sent;
}

TEST_F(RunFixture, ARunIntoAWindowClicksItsClientPixelsAndLeavesTheScreenAlone) {
  const auto notes = windows->add(kNotes, kNotesArea);
  start();
  input->set_pointer(ScreenPoint{350, 260});

  struct Case {
    const char* what;
    std::function<void(Config&)> change;
    std::vector<ScreenPoint> clicked_at;  // in the window's client coordinates
  };
  const Case cases[] = {
      {"fixed point", [](Config& c) { c.target = Target::Fixed; c.fixed_x = 10; c.fixed_y = 20; },
       {{10, 20}, {10, 20}}},
      {"sequence", [](Config& c) {
         c.target = Target::Sequence;
         c.steps = {{1, 2, MouseButton::Left, ClickKind::Single, 0}, {3, 4, MouseButton::Right, ClickKind::Single, 0}};
       }, {{1, 2}, {3, 4}}},
      // The pointer at (350, 260) on the screen lies over (50, 60) of the
      // window's client area.
      {"where the cursor is", [](Config& c) { c.target = Target::Cursor; }, {{50, 60}, {50, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input->clear();
    windows->wait_until(notes, [](const auto&) { return true; }, 0ms);
    // How much the window had received before this run. Skipping that many events leaves only
    // those of the current row.
    const std::size_t before = windows->received(notes).size();
    Config config = into_notes(quick(RepeatMode::Times, 2));
    c.change(config);
    EXPECT_EQ(run(config), "Finished — 2 clicks");

    const auto received = windows->received(notes);
    const std::vector<InputEvent> these(received.begin() + static_cast<std::ptrdiff_t>(before), received.end());
    const auto moves = platform::moves_only(these);
    ASSERT_EQ(moves.size(), c.clicked_at.size());
    for (std::size_t i = 0; i < moves.size(); ++i) EXPECT_EQ(moves[i].point, c.clicked_at[i]) << i;
    EXPECT_EQ(platform::click_count(these), 2u);
    EXPECT_TRUE(screen_input(input->events()).empty()) << "the real pointer and buttons stay the user's";
  }
}

TEST_F(RunFixture, WhereTheCursorIsIntoAWindowWaitsWhileThePointerIsBeyondItsEdges) {
  const auto notes = windows->add(kNotes, kNotesArea);
  start();
  input->set_pointer(ScreenPoint{700, 350});  // one past the last column
  Config config = into_notes(quick(RepeatMode::Times, 1));
  shared->config.set(config);
  shared->toggle();
  // Four times the 50 ms retry pause, and far more than the interval, so a click that was going to
  // leak through would have done so.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(shared->running.load());
  EXPECT_EQ(shared->count.load(), 0u);
  EXPECT_TRUE(windows->received(notes).empty());

  input->set_pointer(ScreenPoint{699, 499});  // the last pixel
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Finished"); }));
  const auto moves = platform::moves_only(windows->received(notes));
  ASSERT_EQ(moves.size(), 1u);
  // (699, 499) minus the origin (300, 200) gives (399, 299), the last column and row of a 400 by
  // 300 area.
  EXPECT_EQ(moves[0].point, (ScreenPoint{399, 299}));
}

TEST_F(RunFixture, AKeyActionIntoAWindowTypesThereAndNotOnTheScreen) {
  const auto notes = windows->add(kNotes, kNotesArea);
  start();
  Config config = into_notes(quick(RepeatMode::Times, 5));
  config.action = Action::Key;
  config.key = "E";
  EXPECT_EQ(run(config), "Finished — 5 presses");
  const auto keys = platform::keys_only(windows->received(notes));
  ASSERT_EQ(keys.size(), 5u);
  for (const InputEvent& key : keys) {
    // The setting names the key E, but what arrives is the unshifted lower-case character.
    EXPECT_EQ(key.stroke, platform::KeyStroke::character(U'e'));
    EXPECT_EQ(key.direction, Direction::Click);
  }
  EXPECT_TRUE(screen_input(input->events()).empty());
  EXPECT_EQ(shared->own_key_presses.load(), 0u) << "a key in a window is nothing for the watcher to leave out";
}

TEST_F(RunFixture, ARunIntoAWindowFindsItByTitleOrAsTheOnlyOneOfItsProgram) {
  start();
  input->set_pointer(ScreenPoint{350, 260});  // over the windows' place
  // Two windows of the same program and class, under other titles, and one
  // with the title in another program.
  const auto other = windows->add({"Notes — other", kNotes.class_name, kNotes.program}, kNotesArea);
  const auto third = windows->add({"Notes — third", kNotes.class_name, kNotes.program}, kNotesArea);
  windows->add({kNotes.title, kNotes.class_name, "copycat.exe"}, kNotesArea);
  Config config = into_notes(quick(RepeatMode::Times, 1));
  // The copycat has the right title but another program, so it is no candidate. The other two
  // match program and class, yet neither title decides between them, and the run ends without a
  // count in its status.
  EXPECT_EQ(run(config), "Window not found: Notes — draft");
  EXPECT_EQ(shared->count.load(), 0u);
  EXPECT_TRUE(windows->received(other).empty()) << "two candidates and none with the title: neither";

  // The only window of that program and class, whatever its title now.
  windows->remove(other);
  windows->remove(third);
  const auto renamed = windows->add({"Notes — renamed", kNotes.class_name, kNotes.program}, kNotesArea);
  // With one window left of that program and class, the title no longer has to match.
  EXPECT_EQ(run(config), "Finished — 1 clicks");
  EXPECT_EQ(platform::click_count(windows->received(renamed)), 1u);

  // The window with the very title wins over the others.
  const auto exact = windows->add(kNotes, kNotesArea);
  EXPECT_EQ(run(config), "Finished — 1 clicks");
  EXPECT_EQ(platform::click_count(windows->received(exact)), 1u);
  // Still the single click from the run before, so the last run sent nothing to this window.
  EXPECT_EQ(platform::click_count(windows->received(renamed)), 1u);
}

TEST_F(RunFixture, ARunEndsWhenItsWindowGoesOrRefusesInput) {
  start();
  struct Case {
    const char* what;
    // Called with the window once two clicks have arrived, so the failure hits a run that was
    // already working.
    std::function<void(platform::WindowHandle)> after_two_clicks;
    const char* status_prefix;
  };
  const Case cases[] = {
      {"closed", [this](platform::WindowHandle w) { windows->remove(w); }, "Window closed — "},
      {"refuses", [this](platform::WindowHandle w) { windows->refuse_input(w); }, "Window refused input: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto notes = windows->add(kNotes, kNotesArea);
    // Without a limit of its own the run can end only because of what happens to the window.
    Config config = into_notes(quick(RepeatMode::Forever, 0));
    config.ms = 20;
    config.target = Target::Fixed;
    shared->config.set(config);
    shared->toggle();
    ASSERT_TRUE(windows->wait_until(notes, [](const auto& e) { return platform::click_count(e) >= 2; }, 5s));
    c.after_two_clicks(notes);
    // Both conditions are polled together, because the flag and the status text need not change at
    // the same instant.
    ASSERT_TRUE(poll_until([&] { return !shared->running.load() && status_starts_with(*shared, c.status_prefix); }))
        << shared->status.get();
    EXPECT_GE(shared->count.load(), 2u);
    // Leaves no matching window for the next row to find. In the first row the window is already
    // gone, so the call is repeated on the same handle.
    windows->remove(notes);
  }
}

TEST_F(RunFixture, AHoldIntoAWindowIsReleasedThereWhenTheRunStops) {
  const auto notes = windows->add(kNotes, kNotesArea);
  start();
  Config config = into_notes(quick(RepeatMode::Forever, 0));
  config.target = Target::Fixed;
  config.button = MouseButton::Right;
  config.hold_ms = 60'000;
  shared->config.set(config);
  shared->toggle();
  // The press has arrived and the 60 s hold is under way, so the toggle that follows must cut it.
  ASSERT_TRUE(windows->wait_until(notes, [](const auto& e) { return !platform::buttons_only(e).empty(); }, 5s));
  shared->toggle();
  ASSERT_TRUE(poll_until([&] { return status_starts_with(*shared, "Stopped"); }));
  const auto buttons = platform::buttons_only(windows->received(notes));
  // The release has to go to the same window as the press, and for the same button; otherwise the
  // window would go on seeing the button as held.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].direction, Direction::Press);
  EXPECT_EQ(buttons[1].direction, Direction::Release);
  EXPECT_EQ(buttons[1].button, platform::PointerButton::Right);
}

TEST_F(RunFixture, TheFailSafeCornerEndsARunIntoAWindow) {
  const auto notes = windows->add(kNotes, kNotesArea);
  start();
  input->set_primary_origin(ScreenPoint{0, 0});
  input->set_pointer(ScreenPoint{0, 0});
  Config config = into_notes(quick(RepeatMode::Forever, 0));
  config.target = Target::Fixed;
  // The corner is judged by the real pointer on the screen, even though the clicks would go to a
  // fixed point in the window. The run has no limit, so nothing else would end it.
  EXPECT_EQ(run(config), "Fail-safe: mouse in top-left corner — 0 clicks");
  EXPECT_EQ(platform::click_count(windows->received(notes)), 0u);
  EXPECT_EQ(shared->primary_origin.get(), (ScreenPoint{0, 0})) << "the watcher's corner is the screen's";
}

}  // namespace
}  // namespace tavrin
