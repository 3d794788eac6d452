#include "engine/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_device_poller.h"
#include "platform/fake_window_finder.h"
#include "test_support.h"

namespace tavrin {
namespace {

using std::chrono::milliseconds;
using platform::DeviceState;
using platform::ScreenPoint;

constexpr int kF6 = 0x75, kF8 = 0x77, kLCtrl = 0xA2, kRShift = 0xA1;
constexpr int kMiddle = 0x04, kMouse4 = 0x05, kMouse5 = 0x06;

DeviceState keys(std::initializer_list<int> codes, ScreenPoint at = {500, 400}) {
  DeviceState state;
  state.pointer = at;
  for (int code : codes) state.keys.set(static_cast<std::size_t>(code));
  return state;
}

DeviceState button(MouseButton which, ScreenPoint at) {
  DeviceState state;
  state.pointer = at;
  state.left = which == MouseButton::Left;
  state.right = which == MouseButton::Right;
  state.middle = which == MouseButton::Middle;
  return state;
}

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() {
    engine->redraw_handle.set([this] { ++redraws; });
  }

  // One poll at t0 + ms.
  void poll(const DeviceState& state, int ms) {
    watcher.poll_once(state, t0 + milliseconds(ms));
  }

  // A press seen at ms and the release seen one poll later.
  void click(MouseButton which, ScreenPoint at, int ms) {
    poll(button(which, at), ms);
    poll(keys({}, at), ms + 8);
  }

  // A key combination pressed at ms and released one poll later.
  void press(std::initializer_list<int> codes, int ms) {
    poll(keys(codes), ms);
    poll(keys({}), ms + 8);
  }

  std::vector<Step> steps() { return engine->recorded_steps.get(); }
  std::string status() { return engine->status.get(); }

  Engine engine = std::make_shared<EngineShared>();
  std::shared_ptr<platform::FakeWindows> windows = platform::FakeWindows::create(platform::FakeInput::create());
  Watcher watcher{engine, windows->make()};
  Clock::time_point t0 = Clock::now();
  std::atomic<int> redraws{0};
};

// The watcher ends a run at the fail-safe corner itself, so that the corner
// works while the engine thread is held up inside a call to the system; only
// with the fail-safe on, and at the primary screen's corner.
TEST_F(WatcherTest, ThePointerAtTheFailsafeCornerEndsARun) {
  struct Case {
    bool failsafe;
    ScreenPoint origin;
    ScreenPoint at;
    bool stops;
  };
  const Case cases[] = {
      {true, {0, 0}, {0, 0}, true},          {true, {0, 0}, {1, 1}, true},
      {true, {0, 0}, {2, 0}, false},         {false, {0, 0}, {0, 0}, false},
      {true, {1280, 0}, {0, 0}, true},       {true, {1280, 0}, {1281, 1}, true},
      {true, {1280, 200}, {1282, 200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fail-safe " << c.failsafe << ", origin " << c.origin.x << ","
                                      << c.origin.y << ", at " << c.at.x << "," << c.at.y);
    engine->config.with([&](Config& config) { config.failsafe = c.failsafe; });
    engine->primary_origin.set(c.origin);
    engine->running.store(true);
    poll(keys({}, c.at), 0);
    EXPECT_EQ(engine->running.load(), !c.stops);
    EXPECT_EQ(engine->stop_reason.load(), c.stops ? RunEnd::FailSafe : RunEnd::Stopped);
    engine->running.store(false);
    engine->stop_reason.store(RunEnd::Stopped);
  }
}

// A stop that the engine thread has not taken up 200 ms later (it is stuck
// inside a call to the system) is shown as the end of the run, once, by the
// watcher; a status that the engine has written meanwhile stays.
TEST_F(WatcherTest, AStopThatTheEngineDoesNotTakeUpIsShownAnyway) {
  engine->in_run.store(true);  // the engine thread, stuck inside its run
  engine->count.store(4);
  engine->status.set("Running");
  engine->running.store(true);
  t0 = Clock::now();
  engine->stop(RunEnd::FailSafe);
  poll(keys({}), 150);
  EXPECT_EQ(status(), "Running") << "the engine may still take it up";
  poll(keys({}), 250);
  EXPECT_EQ(status(), "Fail-safe: mouse in top-left corner — 4 clicks");
  engine->status.set("Finished — 4 clicks");  // the engine came back
  poll(keys({}), 300);
  EXPECT_EQ(status(), "Finished — 4 clicks");
}

TEST_F(WatcherTest, HeldToggleHotkeyStartsOneRunAndTheNextPressStopsIt) {
  for (int i = 0; i < 125; ++i) {  // one second of polls with F6 held
    poll(keys({kF6}), i * 8);
    ASSERT_TRUE(engine->running.load()) << "poll " << i;
  }
  poll(keys({}), 1000);
  EXPECT_TRUE(engine->running.load());
  poll(keys({kF6}), 1008);
  EXPECT_FALSE(engine->running.load());
}

TEST_F(WatcherTest, ToggleHotkeyNeedsItsModifiersExactly) {
  press({kLCtrl, kF6}, 0);
  press({kRShift, kF6}, 100);
  EXPECT_FALSE(engine->running.load());

  engine->config.with([](Config& c) { c.hotkey_toggle = Hotkey{true, false, false, "F6"}; });
  press({kF6}, 200);
  EXPECT_FALSE(engine->running.load());
  press({kLCtrl, kF6}, 300);
  EXPECT_TRUE(engine->running.load());
}

// Each row of polls, read 8 ms apart, on the toggle row and then on the record
// row: whether the hotkey acted. The release that ends each press comes last.
struct HotkeyPollsCase {
  const char* what;
  Hotkey hotkey;
  std::vector<std::vector<int>> polls;
  bool fires;
};

void PrintTo(const HotkeyPollsCase& c, std::ostream* os) { *os << c.what; }

class WatcherHotkeyPollsTest : public WatcherTest,
                               public ::testing::WithParamInterface<HotkeyPollsCase> {
 protected:
  void poll_all() {
    int ms = 0;
    for (const std::vector<int>& codes : GetParam().polls) {
      DeviceState state = keys({});
      for (int code : codes) state.keys.set(static_cast<std::size_t>(code));
      poll(state, ms += 8);
    }
    poll(keys({}), ms + 8);
  }
};

TEST_P(WatcherHotkeyPollsTest, AsToggleHotkey) {
  engine->config.with([&](Config& c) { c.hotkey_toggle = GetParam().hotkey; });
  poll_all();
  EXPECT_EQ(engine->running.load(), GetParam().fires);
  EXPECT_FALSE(engine->recording.load());
}

TEST_P(WatcherHotkeyPollsTest, AsRecordHotkey) {
  engine->config.with([&](Config& c) {
    c.hotkey_toggle = Hotkey{true, true, true, "F12"};
    c.hotkey_record = GetParam().hotkey;
  });
  poll_all();
  EXPECT_EQ(engine->recording.load(), GetParam().fires);
  EXPECT_FALSE(engine->running.load());
}

constexpr int kLAlt = 0xA4;
const Hotkey kPlainF6{false, false, false, "F6"};
const Hotkey kCtrlF6{true, false, false, "F6"};

INSTANTIATE_TEST_SUITE_P(
    Hotkeys, WatcherHotkeyPollsTest,
    ::testing::Values(
        HotkeyPollsCase{"F6 tapped", kPlainF6, {{kF6}}, true},
        HotkeyPollsCase{"Ctrl let go before F6", kPlainF6, {{kLCtrl}, {kLCtrl, kF6}, {kF6}}, false},
        HotkeyPollsCase{"Ctrl and Alt let go one by one", kPlainF6,
                        {{kLCtrl, kLAlt, kF6}, {kLAlt, kF6}, {kF6}}, false},
        HotkeyPollsCase{"Ctrl pressed and let go while F6 is held", kPlainF6,
                        {{kF6}, {kF6, kLCtrl}, {kF6}}, true},
        HotkeyPollsCase{"Ctrl+F6 tapped", kCtrlF6, {{kLCtrl}, {kLCtrl, kF6}}, true},
        HotkeyPollsCase{"F6 then Ctrl", kCtrlF6, {{kF6}, {kF6, kLCtrl}}, true},
        HotkeyPollsCase{"Shift let go of Ctrl+Shift+F6", kCtrlF6,
                        {{kLCtrl, kRShift, kF6}, {kLCtrl, kF6}}, false}),
    [](const ::testing::TestParamInfo<HotkeyPollsCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(WatcherTest, EqualHotkeysActAsTheToggleHotkeyAlone) {
  engine->config.with([](Config& c) {
    c.hotkey_toggle = Hotkey{true, false, false, "F9"};
    c.hotkey_record = c.hotkey_toggle;
  });
  constexpr int kF9 = 0x78;
  press({kLCtrl, kF9}, 0);
  EXPECT_TRUE(engine->running.load());
  EXPECT_FALSE(engine->recording.load());
  press({kLCtrl, kF9}, 100);
  EXPECT_FALSE(engine->running.load());

  engine->begin_recording();  // from the window's button
  press({kLCtrl, kF9}, 200);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(status(), "Recorded 0 steps");
  press({kLCtrl, kF9}, 300);
  EXPECT_TRUE(engine->running.load());
  EXPECT_FALSE(engine->recording.load());
}

TEST_F(WatcherTest, BothHotkeysInOnePollEndARecordingWithoutBeginningAnother) {
  engine->begin_recording();
  press({kF6, kF8}, 0);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_FALSE(engine->running.load());
}

TEST_F(WatcherTest, ARunStartedByTheHotkeyCarriesItsModifiersAndTheWatcherTheirState) {
  engine->config.with([](Config& c) { c.hotkey_toggle = Hotkey{true, false, true, "F6"}; });
  poll(keys({kLCtrl, kLAlt, kRShift}), 0);
  EXPECT_EQ(engine->modifiers_down.load(), kModifierCtrl | kModifierShift | kModifierAlt);
  poll(keys({kLCtrl, kLAlt, kF6}), 8);
  ASSERT_TRUE(engine->running.load());
  EXPECT_EQ(engine->start_modifiers.load(), kModifierCtrl | kModifierAlt);
  EXPECT_EQ(engine->modifiers_down.load(), kModifierCtrl | kModifierAlt);
  poll(keys({kF6}), 16);
  EXPECT_EQ(engine->modifiers_down.load(), 0);
}

// The engine's key action pressing the toggle hotkey's key (F6): whether it
// is held across polls, comes and goes between two, or is still seen down a
// poll after its release, the run goes on; the user's own press of F6, once
// the engine's has been seen up 150 ms after it went out, stops it.
TEST_F(WatcherTest, TheEnginesOwnPressOfTheHotkeysKeyIsNoHotkeyPress) {
  struct Own {
    bool pressing;   // the engine holds its key at this poll
    bool new_press;  // a press of it went out since the previous poll
  };
  struct Poll {
    bool f6_down;  // what the devices show
    Own own;
    bool users;  // the F6 that the watcher takes for the user's (toggle_key_down)
    bool running_after;
    int after_ms = 8;  // since the poll before
  };
  struct Case {
    const char* name;
    std::vector<Poll> polls;
  };
  const Own idle{false, false}, pressing{true, true}, still{true, false}, came_and_went{false, true};
  const Case cases[] = {
      {"held over two polls", {{true, pressing, false, true}, {true, still, false, true}, {false, idle, false, true}}},
      {"released before the poll that sees it", {{true, came_and_went, false, true}, {false, idle, false, true}}},
      {"seen down once more after the release",
       {{true, pressing, false, true}, {true, idle, false, true}, {false, idle, false, true}}},
      {"pressed again before it was seen up",
       {{true, came_and_went, false, true}, {true, came_and_went, false, true}, {false, idle, false, true}}},
      {"not seen at all", {{false, came_and_went, false, true}}},
      // Delivered late by the system, or read before it went out and
      // reported at a later poll as a press made since the one before.
      {"seen only 100 ms after it went out",
       {{false, came_and_went, false, true}, {false, idle, false, true, 50}, {true, idle, false, true, 50},
        {false, idle, false, true}}},
      {"then the user's press, once 150 ms have passed",
       {{true, came_and_went, false, true}, {false, idle, false, true}, {true, idle, false, true, 100},
        {false, idle, false, true, 50}, {true, idle, true, false}}},
      {"the user's press while the engine's is not yet seen up",
       {{true, came_and_went, false, true}, {true, idle, false, true, 200}, {false, idle, false, true},
        {true, idle, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->running.store(true);
    engine->own_key.store(static_cast<std::uint8_t>(KeyId::F6));
    int ms = 0;
    for (const Poll& p : c.polls) {
      if (p.own.new_press) engine->own_key_presses.fetch_add(1);
      engine->own_key_down.store(p.own.pressing);
      poll(p.f6_down ? keys({kF6}) : keys({}), ms += p.after_ms);
      EXPECT_EQ(engine->toggle_key_down.load(), p.users) << "poll at " << ms << " ms";
      EXPECT_EQ(engine->running.load(), p.running_after) << "poll at " << ms << " ms";
    }
    engine->stop();
    poll(keys({}), ms + 8);
    poll(keys({}), ms + 500);
  }
}

// A key action's key that is not the hotkey's leaves the hotkey alone.
TEST_F(WatcherTest, TheEnginesOwnPressOfAnotherKeyLeavesTheHotkeyAlone) {
  engine->running.store(true);
  engine->own_key.store(static_cast<std::uint8_t>(KeyId::Space));
  engine->own_key_presses.fetch_add(1);
  engine->own_key_down.store(true);
  poll(keys({kF6, 0x20}), 8);
  EXPECT_FALSE(engine->running.load()) << "the user's F6 beside the engine's space";
}

// The mouse's middle and side buttons reach the watcher as the codes 0x04
// to 0x06 and fire hotkeys as keys do, modifiers included.
TEST_F(WatcherTest, MouseButtonsAreHotkeysLikeKeys) {
  engine->config.with([](Config& c) { c.hotkey_toggle = Hotkey{false, false, false, "Mouse4"}; });
  press({kMouse5}, 0);
  EXPECT_FALSE(engine->running.load());
  press({kMouse4}, 100);
  EXPECT_TRUE(engine->running.load());
  press({kMouse4}, 200);
  EXPECT_FALSE(engine->running.load());

  engine->config.with([](Config& c) { c.hotkey_toggle = Hotkey{true, false, false, "MouseMiddle"}; });
  press({kMiddle}, 300);
  EXPECT_FALSE(engine->running.load());
  press({kLCtrl, kMiddle}, 400);
  EXPECT_TRUE(engine->running.load());
}

// A run's own middle clicks show as the middle button's code; with the middle
// button as hotkey they must not stop the run, as the engine's own key does not.
TEST_F(WatcherTest, TheEnginesOwnMiddleClickIsNoHotkeyPress) {
  engine->config.with([](Config& c) { c.hotkey_toggle = Hotkey{false, false, false, "MouseMiddle"}; });
  engine->running.store(true);
  engine->own_key.store(static_cast<std::uint8_t>(KeyId::MouseMiddle));
  engine->own_key_presses.fetch_add(1);
  poll(keys({kMiddle}), 8);
  poll(keys({}), 16);
  EXPECT_TRUE(engine->running.load());
  poll(keys({}), 200);
  poll(keys({kMiddle}), 300);  // the user's, long after the engine's
  EXPECT_FALSE(engine->running.load());

  // A run clicking every 100 ms never leaves 150 ms without a press of its
  // own: the user's press, held over polls between two of them, still counts.
  engine->running.store(true);
  int ms = 400;
  for (int tick = 0; tick < 3; ++tick) {
    engine->own_key_presses.fetch_add(1);
    poll(keys({kMiddle}), ms += 8);
    for (int i = 0; i < 11; ++i) poll(keys({}), ms += 8);
  }
  EXPECT_TRUE(engine->running.load()) << "its own clicks";
  engine->own_key_presses.fetch_add(1);
  poll(keys({kMiddle}), ms += 8);
  for (int i = 0; i < 2; ++i) poll(keys({kMiddle}), ms += 8);
  EXPECT_TRUE(engine->running.load()) << "down at two polls without a press of the run's: not yet";
  poll(keys({kMiddle}), ms += 8);
  EXPECT_FALSE(engine->running.load()) << "held by a finger";
}

TEST_F(WatcherTest, AMiddleButtonHotkeyIsNeitherRecordedNorAPick) {
  engine->config.with([](Config& c) { c.hotkey_record = Hotkey{false, false, false, "MouseMiddle"}; });
  DeviceState middle = button(MouseButton::Middle, {40, 50});
  middle.keys.set(kMiddle);
  poll(middle, 0);
  ASSERT_TRUE(engine->recording.load());
  click(MouseButton::Right, {60, 70}, 100);
  poll(middle, 300);  // ends the recording
  poll(keys({}), 308);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_EQ(engine->recording_result.get(), (std::vector<Step>{Step{60, 70, MouseButton::Right, ClickKind::Single, 0}}));
}

// "Hold to click": the run lasts while the hotkey's key is down, modifiers
// let go of included; a press during a run from the window stops that run.
TEST_F(WatcherTest, HoldToClickRunsWhileTheHotkeyIsDown) {
  engine->config.with([](Config& c) {
    c.hotkey_mode = HotkeyMode::Hold;
    c.hotkey_toggle = Hotkey{true, false, false, "F6"};
  });
  poll(keys({kLCtrl, kF6}), 0);
  ASSERT_TRUE(engine->running.load());
  EXPECT_TRUE(engine->held_run.load());
  poll(keys({kF6}), 8);  // Ctrl let go first
  EXPECT_TRUE(engine->running.load());
  poll(keys({}), 16);
  EXPECT_FALSE(engine->running.load());

  engine->start_run();  // the window's Start button
  poll(keys({}), 100);
  EXPECT_TRUE(engine->running.load()) << "a run from the window needs no hold";
  poll(keys({kLCtrl, kF6}), 108);
  EXPECT_FALSE(engine->running.load());
  poll(keys({}), 116);
  EXPECT_FALSE(engine->running.load()) << "the press that stopped it starts nothing on release";
}

TEST_F(WatcherTest, HoldToClickRefusesARunThatPressesItsOwnHotkey) {
  engine->config.with([](Config& c) {
    c.hotkey_mode = HotkeyMode::Hold;
    c.action = Action::Key;
    c.key = "F6";
  });
  poll(keys({kF6}), 0);
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(status(), "Hold to click cannot press F6, its own hotkey — choose another key or hotkey");
}

// A profile's hotkey asks the window to load and start that profile; pressed
// again it stops the run, and another profile's switches.
TEST_F(WatcherTest, ProfileHotkeysStartStopAndSwitch) {
  constexpr int kF9 = 0x78, kF10 = 0x79;
  engine->config.with([](Config& c) {
    c.profile_hotkeys = {{"one", Hotkey{false, false, false, "F9"}}, {"two", Hotkey{true, false, false, "F10"}}};
  });
  press({kF9}, 0);
  EXPECT_FALSE(engine->running.load()) << "the window starts it";
  const auto request = engine->profile_start.get();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->profile, "one");
  EXPECT_FALSE(request->held);

  engine->profile_start.set(std::nullopt);
  engine->start_run(0, false, "one");  // as the window does
  press({kF9}, 100);
  EXPECT_FALSE(engine->running.load());
  EXPECT_FALSE(engine->profile_start.get().has_value());

  engine->start_run(0, false, "one");
  press({kLCtrl, kF10}, 200);
  EXPECT_FALSE(engine->running.load());
  ASSERT_TRUE(engine->profile_start.get().has_value());
  EXPECT_EQ(engine->profile_start.get()->profile, "two");
  EXPECT_EQ(engine->profile_start.get()->modifiers, kModifierCtrl);

  engine->profile_start.set(std::nullopt);
  engine->begin_recording();
  press({kF9}, 300);
  EXPECT_FALSE(engine->profile_start.get().has_value()) << "no profile starts during a recording";
}

TEST_F(WatcherTest, AHeldProfileRunEndsWithItsHotkeyEvenWhenTheWindowStartsItLate) {
  constexpr int kF9 = 0x78;
  engine->config.with([](Config& c) {
    c.hotkey_mode = HotkeyMode::Hold;
    c.profile_hotkeys = {{"one", Hotkey{false, false, false, "F9"}}};
  });
  poll(keys({kF9}), 0);
  ASSERT_TRUE(engine->profile_start.get().has_value());
  EXPECT_TRUE(engine->profile_start.get()->held);
  poll(keys({}), 8);
  EXPECT_FALSE(engine->profile_start.get().has_value()) << "let go before the window took it";

  poll(keys({kF9}), 100);
  engine->profile_start.set(std::nullopt);
  poll(keys({}), 108);  // let go while the window loads the profile
  engine->start_run(0, true, "one");
  poll(keys({}), 116);
  EXPECT_FALSE(engine->running.load());
}

// While a hotkey field waits for a press, no hotkey fires: the first key or
// allowed button that goes down, with the modifiers then held, is handed over.
TEST_F(WatcherTest, ACaptureTakesTheNextPressWithItsModifiers) {
  struct Case {
    const char* what;
    std::vector<DeviceState> polls;
    std::optional<Hotkey> captured;  // nullopt: cancelled
  };
  DeviceState unnamed = keys({});
  unnamed.other_key = true;
  const Case cases[] = {
      {"F6, which is also the toggle hotkey", {keys({kF6})}, Hotkey{false, false, false, "F6"}},
      {"Ctrl, Shift, then F9", {keys({kLCtrl}), keys({kLCtrl, kRShift}), keys({kLCtrl, kRShift, 0x78})},
       Hotkey{true, true, false, "F9"}},
      {"a side button", {keys({kMouse5})}, Hotkey{false, false, false, "Mouse5"}},
      {"Escape cancels", {keys({0x1B})}, std::nullopt},
      {"a key without a name, then A", {unnamed, keys({0x90}), keys({0x41})}, Hotkey{false, false, false, "A"}},
  };
  std::uint64_t token = 0;
  int ms = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine->begin_capture(++token);
    for (const DeviceState& state : c.polls) poll(state, ms += 8);
    poll(keys({}), ms += 8);
    EXPECT_FALSE(engine->running.load());
    EXPECT_FALSE(engine->recording.load());
    EXPECT_EQ(engine->capture_target.load(), kCaptureNone);
    const auto result = engine->captured.get();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->target, token);
    EXPECT_EQ(result->hotkey, c.captured);
  }
}

TEST_F(WatcherTest, ACaptureRefusesLeftAndRightClicksAndUnnamedKeysAndStaysArmed) {
  engine->begin_capture(7);
  click(MouseButton::Right, {500, 400}, 0);
  EXPECT_EQ(engine->capture_refusal.get(), kLeftRightRefusal);
  EXPECT_EQ(status(), kLeftRightRefusal);
  DeviceState unnamed = keys({});
  unnamed.other_key = true;
  poll(unnamed, 100);
  EXPECT_EQ(engine->capture_refusal.get(), kUnknownKeyRefusal);
  poll(keys({0x90}), 200);  // Windows' NumLock: a code without a name
  EXPECT_EQ(engine->capture_refusal.get(), kUnknownKeyRefusal);
  EXPECT_EQ(engine->capture_target.load(), 7u);
  EXPECT_FALSE(engine->captured.get().has_value());
}

// "Stop when I move the mouse", between the run's actions: a pointer away
// from where the run left it for two polls, once the move is 100 ms old.
TEST_F(WatcherTest, TheUsersMoveAwayFromTheRunsPlaceStopsTheRun) {
  engine->config.with([](Config& c) { c.stop_on_move = true; });
  engine->running.store(true);
  engine->placed.with([&](Placements& places) {
    places.add(Placement{{500, 400}, t0});
    return 0;
  });
  poll(keys({}, {530, 400}), 50);
  poll(keys({}, {530, 400}), 58);
  EXPECT_TRUE(engine->running.load()) << "the run's move may not have reached the reading yet";
  poll(keys({}, {508, 406}), 150);
  poll(keys({}, {508, 406}), 158);
  EXPECT_TRUE(engine->running.load()) << "10 px is no move";
  engine->action_in_progress.store(true);
  poll(keys({}, {530, 400}), 200);
  poll(keys({}, {530, 400}), 208);
  EXPECT_TRUE(engine->running.load()) << "during an action the pointer is the run's";
  engine->action_in_progress.store(false);
  poll(keys({}, {530, 400}), 216);
  EXPECT_TRUE(engine->running.load());
  poll(keys({}, {530, 400}), 224);
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(engine->stop_reason.load(), RunEnd::UserMoved);

  engine->config.with([](Config& c) { c.stop_on_move = false; });
  engine->running.store(true);
  poll(keys({}, {900, 900}), 300);
  poll(keys({}, {900, 900}), 308);
  EXPECT_TRUE(engine->running.load()) << "off";
}

// "Record keys too": keys become key steps between the clicks, with the
// delays between them; a key held alone keeps its hold, which the delay after
// it leaves out. Modifiers alone, the hotkeys' keys and keys that no step can
// press are not recorded.
TEST_F(WatcherTest, ARecordingKeepsTheKeysInOrderWithTheClicks) {
  constexpr int kA = 0x41, kEnter = 0x0D, kF13 = 0x7C;
  const auto key_step = [](const char* key, std::uint64_t delay, std::uint64_t hold) {
    Step step{0, 0, MouseButton::Left, ClickKind::Single, delay};
    step.action = Action::Key;
    step.key = key;
    step.hold_ms = hold;
    return step;
  };
  for (const bool record_keys : {true, false}) {
    SCOPED_TRACE(record_keys);
    engine->config.with([&](Config& c) { c.record_keys = record_keys; });
    const int t = record_keys ? 0 : 10'000;
    press({kF8}, t);
    click(MouseButton::Left, {10, 20}, t + 100);
    poll(keys({kLCtrl}), t + 150);
    poll(keys({kLCtrl, kA}), t + 200);  // Ctrl+A: the A
    poll(keys({}), t + 260);
    poll(keys({kF13}), t + 300);
    poll(keys({kEnter}), t + 400);
    poll(keys({kEnter}), t + 700);
    poll(keys({}), t + 900);  // held 500 ms
    click(MouseButton::Right, {30, 40}, t + 1000);
    press({kF8}, t + 1200);
    const std::vector<Step> taken = engine->recording_result.get().value_or(std::vector<Step>{});
    if (record_keys) {
      EXPECT_EQ(taken, (std::vector<Step>{Step{10, 20, MouseButton::Left, ClickKind::Single, 100},
                                          key_step("A", 200, 0), key_step("Enter", 100, 500),
                                          Step{30, 40, MouseButton::Right, ClickKind::Single, 0}}));
      EXPECT_EQ(status(), "Recorded 4 steps");
    } else {
      EXPECT_EQ(taken, (std::vector<Step>{Step{10, 20, MouseButton::Left, ClickKind::Single, 900},
                                          Step{30, 40, MouseButton::Right, ClickKind::Single, 0}}));
    }
  }
}

TEST_F(WatcherTest, HotkeyWithAnUnknownKeyNeverFires) {
  engine->config.with([](Config& c) { c.hotkey_toggle.key = "f6"; });
  press({kF6}, 0);
  EXPECT_FALSE(engine->running.load());
}

TEST_F(WatcherTest, RecordHotkeyStartsAndEndsARecording) {
  press({kF8}, 0);
  EXPECT_TRUE(engine->recording.load());
  EXPECT_EQ(status(), "Recording clicks… press the record hotkey to finish");
  click(MouseButton::Left, {10, 20}, 100);
  EXPECT_EQ(status(), "Recording… 1 steps");
  press({kF8}, 200);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_EQ(status(), "Recorded 1 steps");
  const auto result = engine->recording_result.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<Step>{{10, 20, MouseButton::Left, ClickKind::Single, 0}}));
}

TEST_F(WatcherTest, ToggleHotkeyEndsARecordingInsteadOfStartingARun) {
  press({kF8}, 0);
  click(MouseButton::Left, {10, 20}, 100);
  click(MouseButton::Right, {30, 40}, 400);
  press({kF6}, 500);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(status(), "Recorded 2 steps");
  const auto result = engine->recording_result.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 2u);
}

TEST_F(WatcherTest, RecordHotkeyDoesNothingDuringARun) {
  press({kF6}, 0);
  ASSERT_TRUE(engine->running.load());
  engine->set_status("Running");
  for (int i = 1; i <= 5; ++i) press({kF8}, i * 100);
  EXPECT_FALSE(engine->recording.load());
  EXPECT_TRUE(engine->running.load());
  EXPECT_EQ(status(), "Running");
  click(MouseButton::Left, {10, 20}, 700);
  EXPECT_TRUE(steps().empty());
}

TEST_F(WatcherTest, ClicksAreNotRecordedOutsideARecording) {
  click(MouseButton::Left, {10, 20}, 0);
  click(MouseButton::Middle, {10, 20}, 100);
  EXPECT_TRUE(steps().empty());
  EXPECT_EQ(status(), "");
}

struct Click {
  int ms;
  ScreenPoint at;
  MouseButton which = MouseButton::Left;
};

struct RecordingCase {
  const char* what;
  std::vector<Click> clicks;
  std::vector<Step> steps;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.what; }

class WatcherRecordingTest : public WatcherTest,
                             public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(WatcherRecordingTest, ClicksBecomeSteps) {
  const RecordingCase& c = GetParam();
  press({kF8}, -1000);
  ASSERT_TRUE(engine->recording.load());
  for (const Click& k : c.clicks) click(k.which, k.at, k.ms);
  EXPECT_EQ(steps(), c.steps);
}

constexpr auto L = MouseButton::Left;
constexpr auto R = MouseButton::Right;
constexpr auto M = MouseButton::Middle;
constexpr auto Single = ClickKind::Single;
constexpr auto Double = ClickKind::Double;
constexpr auto Triple = ClickKind::Triple;

INSTANTIATE_TEST_SUITE_P(
    Recording, WatcherRecordingTest,
    ::testing::Values(
        RecordingCase{"two quick clicks merge to Double",
                      {{0, {100, 100}}, {150, {100, 100}}},
                      {{100, 100, L, Double, 0}}},
        RecordingCase{"three merge to Triple",
                      {{0, {100, 100}}, {150, {101, 99}}, {300, {100, 100}}},
                      {{100, 100, L, Triple, 0}}},
        RecordingCase{"a fourth starts a new step after setting the delay",
                      {{0, {100, 100}}, {150, {100, 100}}, {300, {100, 100}}, {450, {100, 100}}},
                      {{100, 100, L, Triple, 150}, {100, 100, L, Single, 0}}},
        RecordingCase{"a different button starts a new step",
                      {{0, {100, 100}, L}, {100, {100, 100}, R}},
                      {{100, 100, L, Single, 100}, {100, 100, R, Single, 0}}},
        RecordingCase{"middle clicks merge like the others",
                      {{0, {7, 7}, M}, {50, {7, 7}, M}},
                      {{7, 7, M, Double, 0}}},
        RecordingCase{"5 px apart in x is a new step",
                      {{0, {100, 100}}, {100, {105, 100}}},
                      {{100, 100, L, Single, 100}, {105, 100, L, Single, 0}}},
        RecordingCase{"5 px apart in y is a new step",
                      {{0, {100, 100}}, {100, {100, 95}}},
                      {{100, 100, L, Single, 100}, {100, 95, L, Single, 0}}},
        RecordingCase{"4 px apart in both still merges",
                      {{0, {100, 100}}, {100, {96, 104}}},
                      {{100, 100, L, Double, 0}}},
        RecordingCase{"299 ms still merges",
                      {{0, {100, 100}}, {299, {100, 100}}},
                      {{100, 100, L, Double, 0}}},
        RecordingCase{"300 ms is a new step",
                      {{0, {100, 100}}, {300, {100, 100}}},
                      {{100, 100, L, Single, 300}, {100, 100, L, Single, 0}}},
        RecordingCase{"a delay of 0 ms is stored as 1",
                      {{0, {100, 100}, L}, {0, {500, 500}, R}},
                      {{100, 100, L, Single, 1}, {500, 500, R, Single, 0}}},
        RecordingCase{"delays run from the last click of a merged step",
                      {{0, {1, 1}}, {200, {1, 1}}, {1200, {50, 60}}, {3200, {70, 80}}},
                      {{1, 1, L, Double, 1000}, {50, 60, L, Single, 2000}, {70, 80, L, Single, 0}}}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(WatcherTest, HeldButtonIsOneClickAndMergedClicksKeepTheStatus) {
  press({kF8}, 0);
  for (int i = 0; i < 20; ++i) poll(button(L, {10, 10}), 100 + i * 8);
  poll(keys({}, {10, 10}), 300);
  EXPECT_EQ(steps(), (std::vector<Step>{{10, 10, L, Single, 0}}));
  engine->set_status("marker");
  click(L, {10, 10}, 350);
  EXPECT_EQ(steps(), (std::vector<Step>{{10, 10, L, Double, 0}}));
  EXPECT_EQ(status(), "marker");
}

TEST_F(WatcherTest, ClicksOnTheOwnWindowAreNeitherRecordedNorPicked) {
  engine->window_rect.set(platform::WindowRect{100, 100, 400, 300});
  press({kF8}, 0);
  click(L, {100, 100}, 100);  // on the edge counts as inside
  click(R, {250, 200}, 200);
  click(L, {400, 300}, 300);
  EXPECT_TRUE(steps().empty());
  click(L, {401, 300}, 400);
  EXPECT_EQ(steps(), (std::vector<Step>{{401, 300, L, Single, 0}}));

  engine->pick_armed.set(t0);
  engine->pick_target.store(kPickFixedPoint);
  click(L, {200, 200}, 1000);
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  EXPECT_FALSE(engine->picked.get().has_value());
}

TEST_F(WatcherTest, PickWaitsForItsArmingDelayAndOnlyALeftClickCompletesIt) {
  engine->pick_armed.set(t0);
  engine->pick_target.store(kPickFixedPoint);
  click(L, {5, 6}, 100);
  click(L, {5, 6}, 240);
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  click(R, {7, 8}, 300);
  click(M, {7, 8}, 350);
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  EXPECT_FALSE(engine->picked.get().has_value());

  click(L, {-20, 30}, 400);
  EXPECT_EQ(engine->pick_target.load(), kPickNone);
  EXPECT_EQ(engine->picked.get(), (PickedPoint{1'000'001, -20, 30}));
  EXPECT_EQ(status(), "Picked -20, 30");

  // The next pick counts on and carries its own target in the token.
  engine->pick_armed.set(t0 + milliseconds(1000));
  engine->pick_target.store(kPickSequenceStep);
  click(L, {1, 2}, 1250);
  EXPECT_EQ(engine->picked.get(), (PickedPoint{2'000'002, 1, 2}));
  EXPECT_EQ(engine->pick_target.load(), kPickNone);
}

TEST_F(WatcherTest, PickExactly250MsAfterArmingCompletes) {
  engine->pick_armed.set(t0);
  engine->pick_target.store(kPickFixedPoint);
  click(L, {5, 6}, 249);
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  click(L, {5, 6}, 250);
  EXPECT_EQ(engine->pick_target.load(), kPickNone);
}

TEST_F(WatcherTest, PickWithoutAnArmingTimeIsIgnored) {
  engine->pick_target.store(kPickSequenceStep);
  click(L, {5, 6}, 1000);
  EXPECT_EQ(engine->pick_target.load(), kPickSequenceStep);
  EXPECT_FALSE(engine->picked.get().has_value());
}

TEST_F(WatcherTest, PickDuringARecordingTakesTheLeftClickOnly) {
  press({kF8}, 0);
  engine->pick_armed.set(t0);
  engine->pick_target.store(kPickFixedPoint);
  click(L, {300, 200}, 500);
  EXPECT_EQ(engine->picked.get(), (PickedPoint{1'000'001, 300, 200}));
  EXPECT_TRUE(steps().empty());
  click(R, {300, 200}, 600);
  EXPECT_EQ(steps(), (std::vector<Step>{{300, 200, R, Single, 0}}));
}

TEST_F(WatcherTest, PointerReadOutChangesOnlyWhenThePointerMoves) {
  poll(keys({}, {10, 20}), 0);
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{10, 20}));
  const int after_first = redraws.load();
  EXPECT_GE(after_first, 1);
  for (int i = 1; i <= 50; ++i) poll(keys({}, {10, 20}), i * 8);
  EXPECT_EQ(redraws.load(), after_first);
  poll(keys({}, {11, 20}), 500);
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{11, 20}));
  EXPECT_EQ(redraws.load(), after_first + 1);

  DeviceState unreadable;  // a pointer that cannot be read counts as (0, 0)
  poll(unreadable, 600);
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{0, 0}));
}

// ---------------------------------------------------------------- a chosen window

const platform::WindowIdentity kNotes{"Notes — draft", "NotesMain", "notes.exe"};
constexpr platform::ClientArea kNotesArea{{300, 200}, 400, 300};

void choose_notes(EngineShared& engine) {
  engine.config.with([](Config& c) { c.window = ChosenWindow{kNotes.title, kNotes.class_name, kNotes.program}; });
}

TEST_F(WatcherTest, AWindowPickTakesTheTopLevelWindowUnderTheClickAndRefusesWhatCannotBeOne) {
  using platform::WindowRefusal;
  windows->add({"", "Desktop", "shell.exe"}, {{0, 0}, 1280, 1024}, true, WindowRefusal::Desktop);
  windows->add({"", "Tray", "shell.exe"}, {{0, 990}, 1280, 34}, true, WindowRefusal::Taskbar);
  windows->add({"", "Other", "tavrin.exe"}, {{1000, 0}, 100, 100}, true, WindowRefusal::OwnWindow);
  windows->add(kNotes, kNotesArea);
  engine->window_rect.set(platform::WindowRect{0, 0, 200, 150});  // Tavrin's own window
  engine->begin_pick(kPickWindow);
  const Clock::time_point armed = *engine->pick_armed.get();
  t0 = armed;

  struct Refused {
    ScreenPoint at;
    const char* status;
  };
  const Refused refused[] = {
      {{900, 100}, "That is the desktop — click a window"},
      {{600, 1000}, "That is the task bar — click a window"},
      {{1050, 50}, "That is Tavrin's own window — click another window"},
      {{100, 100}, "That is Tavrin's own window — click another window"},
  };
  int ms = 300;
  for (const Refused& r : refused) {
    click(L, r.at, ms += 100);
    EXPECT_EQ(status(), r.status) << r.at.x << "," << r.at.y;
    EXPECT_EQ(engine->pick_target.load(), kPickWindow) << "the pick stays armed";
  }
  EXPECT_FALSE(engine->picked_window.get().has_value());

  click(L, {350, 250}, ms += 100);
  EXPECT_EQ(engine->pick_target.load(), kPickNone);
  const auto picked = engine->picked_window.get();
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->window, (ChosenWindow{kNotes.title, kNotes.class_name, kNotes.program}));
  EXPECT_TRUE(is_pick_for(picked->token, kPickWindow));
  EXPECT_EQ(status(), "Sending to Notes — draft · notes.exe");
}

TEST_F(WatcherTest, WithAChosenWindowPicksRecordingAndTheReadOutCountInItsClientArea) {
  windows->add(kNotes, kNotesArea);
  choose_notes(*engine);

  poll(keys({}, {310, 230}), 0);
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{10, 30}));
  EXPECT_FALSE(engine->window_missing.load());

  // A location pick outside the window is refused and stays armed.
  engine->begin_pick(kPickFixedPoint);
  t0 = *engine->pick_armed.get();
  click(L, {100, 100}, 300);
  EXPECT_EQ(status(), "Outside Notes — draft · notes.exe — click inside it");
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  click(L, {699, 499}, 400);
  EXPECT_EQ(engine->picked.get(), (PickedPoint{pick_token(kPickFixedPoint, 1), 399, 299}));

  // A recording keeps the clicks inside the window, in its coordinates.
  press({kF8}, 1000);
  click(L, {320, 210}, 1200);
  click(L, {100, 100}, 1600);
  click(R, {700, 500}, 2000);  // one past the last pixel
  click(R, {301, 201}, 2400);
  press({kF8}, 3000);
  EXPECT_EQ(engine->recording_result.get(),
            (std::vector<Step>{{20, 10, L, Single, 1200}, {1, 1, R, Single, 0}}));
}

TEST_F(WatcherTest, AChosenWindowThatIsNotFoundShowsNoPositionAndTakesNoPick) {
  choose_notes(*engine);
  poll(keys({}, {310, 230}), 0);
  EXPECT_TRUE(engine->window_missing.load());

  engine->begin_pick(kPickSequenceStep);
  t0 = *engine->pick_armed.get();
  click(L, {350, 250}, 300);
  EXPECT_EQ(status(), "Window not found: Notes — draft");
  EXPECT_EQ(engine->pick_target.load(), kPickSequenceStep);

  // Once the window is there, it is found again within the retry period.
  windows->add(kNotes, kNotesArea);
  poll(keys({}, {311, 230}), 300 + static_cast<int>(WindowTracker::kRetry.count()));
  EXPECT_FALSE(engine->window_missing.load());
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{11, 30}));
}

// The engine thread sees its window gone only at its next action, which a
// long hold or interval puts off; the watcher ends the run at once.
TEST_F(WatcherTest, TheWindowOfARunThatIsClosedEndsTheRunAtTheNextPoll) {
  const auto notes = windows->add(kNotes, kNotesArea);
  engine->toggle();
  engine->run_window.store(notes);
  poll(keys({}), 0);
  EXPECT_TRUE(engine->running.load());

  windows->remove(notes);
  poll(keys({}), 8);
  EXPECT_FALSE(engine->running.load());
  EXPECT_EQ(engine->stop_reason.load(), RunEnd::WindowGone);
}

TEST_F(WatcherTest, FirstPollStoresEvenTheOrigin) {
  engine->pointer.set(ScreenPoint{5, 5});
  poll(keys({}, {0, 0}), 0);
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{0, 0}));
}

TEST_F(WatcherTest, AnnounceReady) {
  EXPECT_FALSE(engine->watcher_ready.load());
  watcher.announce_ready();
  EXPECT_TRUE(engine->watcher_ready.load());
  EXPECT_EQ(redraws.load(), 1);
}

// A poller that fails every other poll, to show that the thread outlives it.
class FlakyPoller final : public platform::DevicePoller {
 public:
  explicit FlakyPoller(std::shared_ptr<platform::ScriptedDevices> devices)
      : devices_(std::move(devices)) {}
  DeviceState poll() override {
    if (++calls_ % 2 == 0) throw std::runtime_error("device read failed");
    return devices_->next();
  }

 private:
  std::shared_ptr<platform::ScriptedDevices> devices_;
  int calls_ = 0;
};

// The thread itself: it never ends, so each test leaves it polling its own
// record until the test program exits.
TEST(RunWatcher, ReportsReadyAndTogglesFromScriptedPollsDespiteFailingReads) {
  auto devices = platform::ScriptedDevices::create();
  Engine engine = std::make_shared<EngineShared>();
  std::thread(run_watcher, engine, [devices]() -> std::unique_ptr<platform::DevicePoller> {
    return std::make_unique<FlakyPoller>(devices);
  }, platform::WindowFinderFactory{}).detach();

  ASSERT_TRUE(devices->wait_for_polls(2, milliseconds(5000)));
  EXPECT_TRUE(engine->watcher_ready.load());

  devices->push(keys({kF6}));
  devices->push(keys({kF6}));
  devices->push(keys({}));
  ASSERT_TRUE(devices->wait_until_drained(milliseconds(5000)));
  EXPECT_TRUE(engine->running.load());
  devices->push(keys({kF6}));
  devices->push(keys({}));
  ASSERT_TRUE(devices->wait_until_drained(milliseconds(5000)));
  EXPECT_FALSE(engine->running.load());
}

TEST(RunWatcher, KeepsPollingWhenNoPollerCanBeMade) {
  Engine engine = std::make_shared<EngineShared>();
  engine->pointer.set(ScreenPoint{5, 5});
  auto asked = std::make_shared<std::atomic<bool>>(false);
  std::thread(run_watcher, engine, [asked]() -> std::unique_ptr<platform::DevicePoller> {
    asked->store(true);
    throw std::runtime_error("no display");
  }, platform::WindowFinderFactory{}).detach();
  // Nothing can be read, so the pointer read-out falls back to (0, 0).
  poll_until([&] { return engine->pointer.get() == ScreenPoint{0, 0}; });
  EXPECT_TRUE(asked->load());
  EXPECT_TRUE(engine->watcher_ready.load());
  EXPECT_EQ(engine->pointer.get(), (ScreenPoint{0, 0}));
}

}  // namespace
}  // namespace tavrin
