#include "engine/actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_input_synthesizer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::Direction;
using platform::InputEvent;
using platform::KeyStroke;
using platform::NamedKey;
using platform::PointerButton;
using platform::ScreenPoint;

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

TEST(KeyForName, NamedKeysAndTheCharacterFallback) {
  struct Case {
    const char* name;
    KeyStroke stroke;
  };
  const Case cases[] = {
      {"Space", KeyStroke::named(NamedKey::Space)},
      {"Enter", KeyStroke::named(NamedKey::Enter)},
      {"Tab", KeyStroke::named(NamedKey::Tab)},
      {"Escape", KeyStroke::named(NamedKey::Escape)},
      {"Backspace", KeyStroke::named(NamedKey::Backspace)},
      {"Up", KeyStroke::named(NamedKey::Up)},
      {"Right", KeyStroke::named(NamedKey::Right)},
      {"F1", KeyStroke::named(NamedKey::F1)},
      {"F10", KeyStroke::named(NamedKey::F10)},
      {"F12", KeyStroke::named(NamedKey::F12)},
      {"F13", KeyStroke::character(U'f')},  // only F1 to F12 are named
      {"A", KeyStroke::character(U'a')},
      {"a", KeyStroke::character(U'a')},
      {"Z", KeyStroke::character(U'z')},
      {"7", KeyStroke::character(U'7')},
      {"", KeyStroke::character(U' ')},
      {"space", KeyStroke::character(U's')},  // names are case-sensitive
      {"ENTER", KeyStroke::character(U'e')},
      {"\xc3\x89t\xc3\xa9", KeyStroke::character(U'\u00c9')},  // "Été": only ASCII is lowered
      {"\xe2\x82\xac", KeyStroke::character(U'\u20ac')},       // "€"
      {"\xf0\x9f\x98\x80!", KeyStroke::character(U'\U0001F600')},
      {"\xff", KeyStroke::character(U'\uFFFD')},      // not UTF-8
      {"\xe2\x82", KeyStroke::character(U'\uFFFD')},  // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_for_name(c.name), c.stroke) << '"' << c.name << '"';
  }
}

// The key of the hotkeys' names that each stroke puts down, which the watcher
// leaves out while the engine presses it.
TEST(KeyNames, StrokesPutDownTheKeyOfTheirHotkeyName) {
  struct Case {
    KeyStroke stroke;
    std::optional<KeyId> key;
  };
  const Case cases[] = {
      {KeyStroke::named(NamedKey::F6), KeyId::F6},
      {KeyStroke::named(NamedKey::F12), KeyId::F12},
      {KeyStroke::named(NamedKey::Up), KeyId::Up},
      {KeyStroke::named(NamedKey::Backspace), KeyId::Backspace},
      {KeyStroke::named(NamedKey::Space), KeyId::Space},
      {KeyStroke::character(U'e'), KeyId::E},
      {KeyStroke::character(U'E'), KeyId::E},
      {KeyStroke::character(U'0'), KeyId::Key0},
      {KeyStroke::character(U')'), KeyId::Key0},
      {KeyStroke::character(U'!'), KeyId::Key1},
      {KeyStroke::character(U' '), KeyId::Space},
      {KeyStroke::character(U'/'), KeyId::Slash},
      {KeyStroke::character(U'?'), KeyId::Slash},
      {KeyStroke::character(U'~'), KeyId::Grave},
      {KeyStroke::character(U'\t'), KeyId::Tab},
      {KeyStroke::character(U'\u00e9'), std::nullopt},
      {KeyStroke::character(U'\u20ac'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stroke_key(c.stroke), c.key) << static_cast<unsigned>(c.stroke.ch);
  }
}

TEST(Rng, SeedsFromTheWallClock) {
  Rng rng;
  seed_rng(rng, std::chrono::nanoseconds(1'700'000'000'123'456'789));
  EXPECT_EQ(rng.state, 1'700'000'000'123'456'790u);
  seed_rng(rng, std::chrono::nanoseconds(-5));
  EXPECT_EQ(rng.state, 0x9E3779B97F4A7C15u);
  seed_rng(rng, std::chrono::nanoseconds(0));
  EXPECT_EQ(rng.state, 1u);
  seed_rng(rng);
  EXPECT_GT(rng.state, 1'700'000'000'000'000'000u) << "seeded from the present";
}

TEST(Rng, DrawsTheXorshiftStarSequence) {
  Rng rng;
  seed_rng(rng, std::chrono::nanoseconds(1'700'000'000'123'456'789));
  std::vector<std::uint64_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(rng_range(rng, 0, 999));
  EXPECT_EQ(draws, (std::vector<std::uint64_t>{198, 979, 359, 887, 130}));

  // A span that wraps to 0 returns the raw product instead of dividing by 0.
  seed_rng(rng, std::chrono::nanoseconds(1));
  EXPECT_EQ(rng_range(rng, 0, kAllOnes), 0x8fc99c9712d9ba3au);
  EXPECT_EQ(rng_range(rng, 0, kAllOnes), 0x579f4d51c0f2ca3au);
}

TEST(Rng, SignedRangeCoversEveryValueAndNoOther) {
  Rng rng;
  seed_rng(rng, std::chrono::nanoseconds(1'700'000'000'123'456'789));
  const std::uint64_t lo = static_cast<std::uint64_t>(std::int64_t{-3});
  std::set<std::int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const auto v = static_cast<std::int64_t>(rng_range(rng, lo, 3));
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(rng_range(rng, 42, 42), 42u);
}

// perform_action with its own record (running, as during a run) and a fake.
struct ActionFixture : ::testing::Test {
  ActionFixture() { shared.running.store(true); }

  ActionOutcome act(const Config& config) {
    std::uint64_t wait = interval_ms(config);
    return act(config, wait);
  }
  ActionOutcome act(const Config& config, std::uint64_t& wait) {
    auto synthesizer = input->make();
    return perform_action(config, *synthesizer, rng, sequence_position, shared, wait);
  }

  EngineShared shared;
  std::shared_ptr<platform::FakeInput> input = platform::FakeInput::create();
  Rng rng;
  std::uint64_t sequence_position = 0;
};

TEST_F(ActionFixture, KeyWithoutHoldIsOneClick) {
  Config config;
  config.action = Action::Key;
  config.key = "Enter";
  config.target = Target::Fixed;  // plays no part for keys
  shared.window_rect.set(platform::WindowRect{0, 0, 10'000, 10'000});
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  const auto events = input->events();
  ASSERT_EQ(events.size(), 1u) << "no move, no pointer query";
  EXPECT_EQ(events[0].kind, InputEvent::Kind::Key);
  EXPECT_EQ(events[0].stroke, KeyStroke::named(NamedKey::Enter));
  EXPECT_EQ(events[0].direction, Direction::Click);
}

TEST_F(ActionFixture, HoldsPressAndReleaseApart) {
  struct Case {
    Action action;
    std::uint64_t hold_ms;
  };
  for (const Case c : {Case{Action::Key, 200}, Case{Action::Mouse, 200}}) {
    input->clear();
    Config config;
    config.action = c.action;
    config.key = "x";
    config.button = MouseButton::Right;
    config.hold_ms = c.hold_ms;
    EXPECT_EQ(act(config), ActionOutcome::Performed);
    const auto events = c.action == Action::Key ? platform::keys_only(input->events())
                                                : platform::buttons_only(input->events());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].direction, Direction::Press);
    EXPECT_EQ(events[1].direction, Direction::Release);
    EXPECT_GE(events[1].at - events[0].at, 200ms);
    if (c.action == Action::Mouse) {
      EXPECT_EQ(events[0].button, PointerButton::Right);
    } else {
      EXPECT_EQ(events[0].stroke, KeyStroke::character(U'x'));
    }
  }
}

// The watcher must see the key as the engine's from before its press went
// out until after its release has.
TEST_F(ActionFixture, AKeyIsMarkedAsTheEnginesOwnFromPressToRelease) {
  Config config;
  config.action = Action::Key;
  config.key = "F6";
  config.hold_ms = 300;
  std::thread watcher([&] {
    input->wait_until([](const auto& e) { return !platform::keys_only(e).empty(); }, 5s);
    EXPECT_TRUE(shared.own_key_down.load()) << "during the hold";
    EXPECT_EQ(shared.own_key.load(), static_cast<std::uint8_t>(KeyId::F6));
  });
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  watcher.join();
  EXPECT_FALSE(shared.own_key_down.load()) << "after the release";
  EXPECT_EQ(shared.own_key_presses.load(), 1u);

  config.key = "\xe2\x82\xac";  // "€": no hotkey's key
  config.hold_ms = 0;
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  EXPECT_EQ(shared.own_key.load(), kNoOwnKey);
  EXPECT_EQ(shared.own_key_presses.load(), 2u);
}

TEST_F(ActionFixture, StopCutsAHoldShortAndStillReleases) {
  Config config;
  config.action = Action::Key;
  config.hold_ms = 500;
  std::thread stopper([&] {
    input->wait_until([](const auto& e) { return !platform::keys_only(e).empty(); }, 5s);
    std::this_thread::sleep_for(100ms);
    shared.stop();
  });
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  stopper.join();
  const auto keys = platform::keys_only(input->events());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].direction, Direction::Press);
  EXPECT_EQ(keys[1].direction, Direction::Release);
  EXPECT_GE(keys[1].at - keys[0].at, 100ms);
  EXPECT_LT(keys[1].at - keys[0].at, 450ms) << "the hold did not end at the stop";
}

// A hold lasts up to ten minutes: the pointer thrown into the fail-safe corner
// ends it as a stop would, with the release sent; with the fail-safe off the
// corner changes nothing.
TEST_F(ActionFixture, TheFailsafeCornerCutsAHoldShortAndStillReleases) {
  for (const Action action : {Action::Key, Action::Mouse}) {
    for (const bool failsafe : {true, false}) {
      SCOPED_TRACE(std::string(variant_name(action)) + (failsafe ? ", fail-safe on" : ", fail-safe off"));
      input->clear();
      input->set_pointer(ScreenPoint{500, 500});
      Config config;
      config.action = action;
      config.failsafe = failsafe;
      config.hold_ms = failsafe ? 60'000 : 400;
      std::thread mover([&] {
        input->wait_until(
            [](const auto& e) { return !platform::keys_only(e).empty() || !platform::buttons_only(e).empty(); },
            5s);
        std::this_thread::sleep_for(100ms);
        input->set_pointer(ScreenPoint{0, 1});
      });
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(act(config), ActionOutcome::Performed);
      mover.join();
      const auto events = action == Action::Key ? platform::keys_only(input->events())
                                                : platform::buttons_only(input->events());
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].direction, Direction::Press);
      EXPECT_EQ(events[1].direction, Direction::Release);
      const auto held = events[1].at - events[0].at;
      if (failsafe) {
        EXPECT_LT(held, 5s) << "the hold went on in the corner";
      } else {
        EXPECT_GE(held, 400ms) << "the corner cut a hold short with the fail-safe off";
      }
      EXPECT_TRUE(shared.running.load()) << "the run loop, not the action, ends the run";
      EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
  }
}

TEST_F(ActionFixture, DoubleAndTripleClicksAreSpacedAndIgnoreHold) {
  for (const auto& [kind, n] : {std::pair{ClickKind::Double, 2}, std::pair{ClickKind::Triple, 3}}) {
    input->clear();
    Config config;
    config.kind = kind;
    config.button = MouseButton::Middle;
    config.hold_ms = 1000;
    EXPECT_EQ(act(config), ActionOutcome::Performed);
    const auto buttons = platform::buttons_only(input->events());
    ASSERT_EQ(buttons.size(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i].direction, Direction::Click) << "hold_ms applies to single clicks only";
      EXPECT_EQ(buttons[i].button, PointerButton::Middle);
      if (i > 0) {
        EXPECT_GE(buttons[i].at - buttons[i - 1].at, 29ms);
      }
    }
  }
}

TEST_F(ActionFixture, DoubleClickIsNotCutByAStop) {
  Config config;
  config.kind = ClickKind::Triple;
  shared.running.store(false);
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  EXPECT_EQ(platform::click_count(input->events()), 3u);
}

TEST_F(ActionFixture, FixedPointWithAndWithoutJitter) {
  Config config;
  config.target = Target::Fixed;
  config.fixed_x = 100;
  config.fixed_y = 200;
  seed_rng(rng);
  for (int i = 0; i < 20; ++i) act(config);
  for (const InputEvent& move : platform::moves_only(input->events())) {
    EXPECT_EQ(move.point, (ScreenPoint{100, 200}));
  }
  EXPECT_EQ(platform::click_count(input->events()), 20u);

  input->clear();
  config.jitter_px = 3;
  std::set<std::int32_t> xs, ys;
  for (int i = 0; i < 300; ++i) act(config);
  const auto moves = platform::moves_only(input->events());
  ASSERT_EQ(moves.size(), 300u);
  for (const InputEvent& move : moves) {
    EXPECT_GE(move.point.x, 97);
    EXPECT_LE(move.point.x, 103);
    EXPECT_GE(move.point.y, 197);
    EXPECT_LE(move.point.y, 203);
    xs.insert(move.point.x);
    ys.insert(move.point.y);
  }
  EXPECT_EQ(xs.size(), 7u) << "every offset occurs";
  EXPECT_EQ(ys.size(), 7u);
}

TEST_F(ActionFixture, JitterDrawsDxThenDyFromTheRunGenerator) {
  Config config;
  config.target = Target::Fixed;
  config.fixed_x = 10;
  config.fixed_y = 20;
  config.jitter_px = 3;
  seed_rng(rng, std::chrono::nanoseconds(1'700'000'000'123'456'789));
  act(config);
  act(config);
  const auto moves = platform::moves_only(input->events());
  ASSERT_EQ(moves.size(), 2u);
  // The first four draws in [-3, 3] from this seed are 0, 1, 2, 0.
  EXPECT_EQ(moves[0].point, (ScreenPoint{10, 21}));
  EXPECT_EQ(moves[1].point, (ScreenPoint{12, 20}));
}

TEST_F(ActionFixture, JitterPastTheCoordinateRangeStaysAtItsEdge) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  Config config;
  config.target = Target::Fixed;
  config.fixed_x = kMax;
  config.fixed_y = kMin;
  config.jitter_px = std::numeric_limits<std::uint32_t>::max();
  seed_rng(rng);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(act(config), ActionOutcome::Performed);

  // A point at the far right or bottom never wraps round to the far left or top.
  input->clear();
  config.jitter_px = 100;
  for (int i = 0; i < 50; ++i) act(config);
  const auto moves = platform::moves_only(input->events());
  ASSERT_EQ(moves.size(), 50u);
  for (const auto& move : moves) {
    EXPECT_GE(move.point.x, kMax - 100);
    EXPECT_LE(move.point.y, kMin + 100);
  }
}

TEST_F(ActionFixture, SequencePlaysStepsInOrderWithTheirDelays) {
  Config config;
  config.target = Target::Sequence;
  config.ms = 100;
  config.steps = {
      Step{10, 11, MouseButton::Left, ClickKind::Single, 0},
      Step{20, 21, MouseButton::Right, ClickKind::Double, 500},
      Step{30, 31, MouseButton::Middle, ClickKind::Single, 0},
  };
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t wait = interval_ms(config);
    EXPECT_EQ(act(config, wait), ActionOutcome::Performed);
    waits.push_back(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{100, 500, 100, 100}));
  EXPECT_EQ(sequence_position, 4u);

  const auto moves = platform::moves_only(input->events());
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].point, (ScreenPoint{10, 11}));
  EXPECT_EQ(moves[1].point, (ScreenPoint{20, 21}));
  EXPECT_EQ(moves[2].point, (ScreenPoint{30, 31}));
  EXPECT_EQ(moves[3].point, (ScreenPoint{10, 11}));
  const auto buttons = platform::buttons_only(input->events());
  ASSERT_EQ(buttons.size(), 5u);  // 1 + 2 + 1 + 1
  EXPECT_EQ(buttons[0].button, PointerButton::Left);
  EXPECT_EQ(buttons[1].button, PointerButton::Right);
  EXPECT_EQ(buttons[2].button, PointerButton::Right);
  EXPECT_EQ(buttons[3].button, PointerButton::Middle);
}

// Each step does its own kind of action, in order: the click at its point,
// the key without moving the pointer, the wheel at its point.
TEST_F(ActionFixture, ASequencesStepsClickPressKeysAndTurnTheWheel) {
  Config config;
  config.target = Target::Sequence;
  Step key{0, 0, MouseButton::Left, ClickKind::Single, 250};
  key.action = Action::Key;
  key.key = "A";
  Step scroll{70, 71, MouseButton::Left, ClickKind::Single, 0};
  scroll.action = Action::Scroll;
  scroll.notches = -3;
  config.steps = {Step{10, 11, MouseButton::Right, ClickKind::Single, 0}, key, scroll};
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t wait = interval_ms(config);
    EXPECT_EQ(act(config, wait), ActionOutcome::Performed);
    waits.push_back(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{100, 250, 100}));

  std::vector<std::string> seen;
  for (const platform::InputEvent& e : input->events()) {
    using Kind = platform::InputEvent::Kind;
    if (e.kind == Kind::Move) seen.push_back("move " + std::to_string(e.point.x));
    if (e.kind == Kind::Button) seen.push_back("button");
    if (e.kind == Kind::Key) seen.push_back("key");
    if (e.kind == Kind::Wheel) seen.push_back("wheel " + std::to_string(e.notches) + " at " + std::to_string(e.point.x));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"move 10", "button", "key", "move 70", "wheel -3 at 70"}));
  EXPECT_EQ(platform::keys_only(input->events())[0].stroke, platform::KeyStroke::character(U'a'));
}

TEST_F(ActionFixture, TheWheelActionTurnsAtTheTargetLikeAClick) {
  Config config;
  config.action = Action::Scroll;
  config.notches = 5;
  config.target = Target::Fixed;
  config.fixed_x = 300;
  config.fixed_y = 200;
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  // Along a sequence the wheel turns at every step's point, whatever the step does.
  config.target = Target::Sequence;
  Step key{40, 41, MouseButton::Left, ClickKind::Single, 0};
  key.action = Action::Key;
  key.key = "B";
  config.steps = {key};
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  const auto wheels = platform::wheels_only(input->events());
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0].point, (ScreenPoint{300, 200}));
  EXPECT_EQ(wheels[1].point, (ScreenPoint{40, 41}));
  EXPECT_EQ(platform::wheel_notches(input->events()), 10);
  EXPECT_TRUE(platform::buttons_only(input->events()).empty());
  EXPECT_TRUE(platform::keys_only(input->events()).empty());
}

TEST(ActionNoun, WhatARunCounts) {
  const auto step = [](Action action) {
    Step s{0, 0, MouseButton::Left, ClickKind::Single, 0};
    s.action = action;
    s.key = "A";
    s.notches = 1;
    return s;
  };
  struct Case {
    Action action;
    Target target;
    std::vector<Step> steps;
    std::string_view noun;
  } cases[] = {
      {Action::Mouse, Target::Cursor, {}, "clicks"},
      {Action::Key, Target::Sequence, {step(Action::Mouse)}, "presses"},
      {Action::Scroll, Target::Sequence, {step(Action::Key)}, "scrolls"},
      {Action::Mouse, Target::Sequence, {step(Action::Mouse), step(Action::Mouse)}, "clicks"},
      {Action::Mouse, Target::Sequence, {step(Action::Key), step(Action::Key)}, "presses"},
      {Action::Mouse, Target::Sequence, {step(Action::Mouse), step(Action::Key)}, "actions"},
      {Action::Mouse, Target::Fixed, {step(Action::Scroll)}, "clicks"},
  };
  for (const Case& c : cases) {
    Config config;
    config.action = c.action;
    config.target = c.target;
    config.steps = c.steps;
    EXPECT_EQ(action_noun(config), c.noun) << variant_name(c.action) << " " << variant_name(c.target);
  }
}

TEST_F(ActionFixture, ClicksOnTheOwnWindowAreSkipped) {
  shared.window_rect.set(platform::WindowRect{0, 0, 99, 99});

  Config cursor;
  input->set_pointer(ScreenPoint{50, 50});
  EXPECT_EQ(act(cursor), ActionOutcome::Skipped);

  Config fixed;
  fixed.target = Target::Fixed;
  fixed.fixed_x = 99;  // on the edge
  fixed.fixed_y = 0;
  input->set_pointer(ScreenPoint{500, 500});
  EXPECT_EQ(act(fixed), ActionOutcome::Skipped);
  ASSERT_EQ(platform::moves_only(input->events()).size(), 1u) << "moved there anyway";

  Config sequence;
  sequence.target = Target::Sequence;
  sequence.steps = {Step{10, 10, MouseButton::Left, ClickKind::Single, 0},
                    Step{200, 200, MouseButton::Right, ClickKind::Single, 0}};
  EXPECT_EQ(act(sequence), ActionOutcome::Skipped);
  EXPECT_EQ(platform::click_count(input->events()), 0u);
  EXPECT_EQ(act(sequence), ActionOutcome::Performed) << "the skipped step is used up";
  const auto buttons = platform::buttons_only(input->events());
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].button, PointerButton::Right);
}

TEST_F(ActionFixture, SynthesizerFailuresAreIgnored) {
  shared.window_rect.set(platform::WindowRect{0, 0, 10'000, 10'000});
  input->set_pointer(std::nullopt);  // unreadable: the own-window test passes
  input->set_failing(true);
  Config config;
  config.target = Target::Fixed;
  config.fixed_x = 5;
  config.fixed_y = 5;
  EXPECT_EQ(act(config), ActionOutcome::Performed);
  EXPECT_EQ(platform::buttons_only(input->events()).size(), 1u);
}

}  // namespace
}  // namespace tavrin
