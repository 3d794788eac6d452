#include "engine/actions.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/timing.h"
#include "settings/unicode.h"

namespace tavrin {

namespace {

using platform::Direction;
using platform::KeyStroke;
using platform::NamedKey;
using platform::PointerButton;

constexpr std::uint64_t kSeedBeforeEpoch = 0x9E3779B97F4A7C15ULL;
constexpr std::chrono::milliseconds kMultiClickGap{30};
// How often a hold looks at the pointer for the fail-safe corner.
constexpr std::uint64_t kHoldFailsafePollMs = 10;

struct KeyName {
  std::string_view name;
  NamedKey key;
};

// Looked up in this order; the first exact match wins.
constexpr std::array<KeyName, 21> kKeyNames{{
    {"Space", NamedKey::Space},   {"Enter", NamedKey::Enter}, {"Tab", NamedKey::Tab},
    {"Escape", NamedKey::Escape}, {"Backspace", NamedKey::Backspace},
    {"Up", NamedKey::Up},         {"Down", NamedKey::Down},   {"Left", NamedKey::Left},
    {"Right", NamedKey::Right},   {"F1", NamedKey::F1},       {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},         {"F4", NamedKey::F4},       {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},         {"F7", NamedKey::F7},       {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},         {"F10", NamedKey::F10},     {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
}};

PointerButton pointer_button(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return PointerButton::Left;
    case MouseButton::Right: return PointerButton::Right;
    case MouseButton::Middle: return PointerButton::Middle;
  }
  return PointerButton::Left;
}

int click_count(ClickKind kind) {
  switch (kind) {
    case ClickKind::Single: return 1;
    case ClickKind::Double: return 2;
    case ClickKind::Triple: return 3;
  }
  return 1;
}

// Sends the release of a press when it goes out of scope, however the hold ends.
template <typename Release>
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(Release release) : release_(std::move(release)) {}
  ~ReleaseOnExit() {
    try {
      release_();
    } catch (...) {
      // Nothing more can be done for this key; the thread must go on.
    }
  }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  Release release_;
};

// Waits out a hold of `hold_ms`: until it has passed, the run stops, or the
// pointer reaches the fail-safe corner (with the fail-safe on) or leaves the
// place where the run put it (with "Stop when I move the mouse"). The run loop
// tests both only between actions, and a hold may last ten minutes: a button
// or key must not stay down that long after the user asked to stop.
void hold(const Config& config, std::uint64_t hold_ms, platform::InputSynthesizer& synthesizer,
          EngineShared& shared) {
  const bool watch_moves =
      config.stop_on_move && shared.placed.with([](const Placements& places) { return places.last().has_value(); });
  if (!config.failsafe && !watch_moves) {
    static_cast<void>(shared.sleep_while_running(hold_ms));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    if (elapsed >= hold_ms) return;
    if (!shared.sleep_while_running(std::min(hold_ms - elapsed, kHoldFailsafePollMs))) return;
    const auto pointer = synthesizer.pointer_position();
    if (!pointer) continue;
    if (config.failsafe && in_failsafe_corner(*pointer, synthesizer.primary_origin())) return;
    if (watch_moves && user_moved(shared, *pointer, std::chrono::steady_clock::now())) {
      shared.stop(RunEnd::UserMoved);
      return;
    }
  }
}

// Tells the watcher, for as long as it lives, that the key is the engine's own
// press: made before the press goes out, ended after the release has.
class OwnKeyScope {
 public:
  OwnKeyScope(EngineShared& shared, std::optional<KeyId> key) : shared_(shared) {
    shared_.own_key.store(key ? static_cast<std::uint8_t>(*key) : kNoOwnKey);
    shared_.own_key_presses.fetch_add(1);
    shared_.own_key_down.store(true);
  }
  ~OwnKeyScope() { shared_.own_key_down.store(false); }
  OwnKeyScope(const OwnKeyScope&) = delete;
  OwnKeyScope& operator=(const OwnKeyScope&) = delete;

 private:
  EngineShared& shared_;
};

// Records in EngineShared::held, for as long as it lives, a key or button that
// may be down: made before the press goes out, ended after the release has
// returned (so declared before the ReleaseOnExit that sends it).
class HeldScope {
 public:
  HeldScope(EngineShared& shared, PointerButton button) : shared_(shared) {
    const platform::WindowHandle window = shared_.run_window.load();
    shared_.held.with([button, window](HeldInput& held) {
      held.button = button;
      held.window = window;
    });
  }
  HeldScope(EngineShared& shared, KeyStroke key) : shared_(shared) {
    const platform::WindowHandle window = shared_.run_window.load();
    shared_.held.with([key, window](HeldInput& held) {
      held.key = key;
      held.window = window;
    });
  }
  ~HeldScope() { shared_.held.set(HeldInput{}); }
  HeldScope(const HeldScope&) = delete;
  HeldScope& operator=(const HeldScope&) = delete;

 private:
  EngineShared& shared_;
};

void press_key(const Config& config, std::string_view key, std::uint64_t hold_ms,
               platform::InputSynthesizer& synthesizer, EngineShared& shared, bool into_window) {
  const KeyStroke stroke = key_for_name(key);
  // A key sent to a window in the background never shows in the devices'
  // state, so the watcher has nothing to leave out.
  std::optional<OwnKeyScope> own;
  if (!into_window) own.emplace(shared, stroke_key(stroke));
  const HeldScope held(shared, stroke);
  if (hold_ms > 0) {
    static_cast<void>(synthesizer.key(stroke, Direction::Press));
    ReleaseOnExit release([&] { static_cast<void>(synthesizer.key(stroke, Direction::Release)); });
    hold(config, hold_ms, synthesizer, shared);
  } else {
    static_cast<void>(synthesizer.key(stroke, Direction::Click));
  }
}

// What one tick does: the main action, or along a sequence the step's own.
struct Tick {
  Action action = Action::Mouse;
  MouseButton button = MouseButton::Left;
  ClickKind kind = ClickKind::Single;
  std::string_view key;
  std::uint64_t hold_ms = 0;
  std::int32_t notches = 0;
  std::optional<platform::ScreenPoint> point;  // where it happens; absent: where the pointer is
};

// The tick at `sequence_position`, which a sequence's tick moves on; a step's
// own delay replaces wait_ms. The key action ignores the target, as it always
// has; the wheel action turns the wheel at every step's point.
Tick next_tick(const Config& config, std::uint64_t& sequence_position, std::uint64_t& wait_ms) {
  Tick tick{config.action, config.button, config.kind, config.key, config.hold_ms, config.notches, std::nullopt};
  if (config.action == Action::Key) return tick;
  switch (config.target) {
    case Target::Cursor:
      break;
    case Target::Fixed:
      tick.point = platform::ScreenPoint{config.fixed_x, config.fixed_y};
      break;
    case Target::Sequence: {
      // The run loop ends a run with an empty sequence before any action.
      assert(!config.steps.empty());
      if (config.steps.empty()) break;
      const Step& step = config.steps[sequence_position % config.steps.size()];
      ++sequence_position;
      if (step.delay_ms > 0) wait_ms = step.delay_ms;
      tick.point = platform::ScreenPoint{step.x, step.y};
      if (config.action == Action::Scroll) break;
      tick.action = step.action;
      tick.button = step.button;
      tick.kind = step.kind;
      if (step.action == Action::Key) {
        tick.key = step.key;
        tick.hold_ms = step.hold_ms;
        tick.point.reset();  // a key step has no place
      } else if (step.action == Action::Scroll) {
        tick.notches = step.notches;
      }
      break;
    }
  }
  return tick;
}

// An offset in [-jitter_px, +jitter_px].
std::int64_t jitter_offset(Rng& rng, std::uint32_t jitter_px) {
  const std::uint64_t lo = static_cast<std::uint64_t>(-static_cast<std::int64_t>(jitter_px));
  const std::uint64_t hi = jitter_px;
  return static_cast<std::int64_t>(rng_range(rng, lo, hi));
}

// A point pushed past the 32-bit range stays at its edge: wrapped round, a point
// at the far right would land at the far left.
std::int32_t add_clamped(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void seed_rng(Rng& rng, std::chrono::nanoseconds since_unix_epoch) {
  if (since_unix_epoch.count() < 0) {
    rng.state = kSeedBeforeEpoch;
  } else {
    rng.state = static_cast<std::uint64_t>(since_unix_epoch.count()) + 1;
  }
}

void seed_rng(Rng& rng) { seed_rng(rng, platform::wall_clock_since_unix_epoch()); }

std::uint64_t rng_range(Rng& rng, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t x = rng.state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  rng.state = x;
  const std::uint64_t r = x * 0x2545F4914F6CDD1DULL;
  const std::uint64_t span = hi - lo + 1;
  if (span == 0) return lo + r;  // the whole 64-bit range
  return lo + r % span;
}

KeyStroke key_for_name(std::string_view name) {
  for (const KeyName& entry : kKeyNames) {
    if (entry.name == name) return KeyStroke::named(entry.key);
  }
  if (name.empty()) return KeyStroke::character(U' ');
  std::string_view rest = name;
  char32_t c = pop_scalar(rest);  // U+FFFD for a malformed start
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  return KeyStroke::character(c);
}

std::optional<KeyId> stroke_key(KeyStroke stroke) {
  if (!stroke.is_named) return key_typing(stroke.ch);
  for (const KeyName& entry : kKeyNames) {
    if (entry.key == stroke.named_key) return parse_key_name(entry.name);
  }
  return std::nullopt;
}

bool user_moved(const EngineShared& shared, platform::ScreenPoint pointer, Clock::time_point now) {
  return shared.placed.with(
      [&](const Placements& places) { return places.moved_away(pointer, now - kOwnPlacementMemory); });
}

bool presses_hotkey_key(const Config& config, const Hotkey& hotkey) {
  const std::optional<KeyId> key = parse_key_name(hotkey.key);
  if (!key) return false;
  const auto presses = [&](Action action, std::string_view key_name, MouseButton button) {
    if (action == Action::Key) return stroke_key(key_for_name(key_name)) == key;
    return action == Action::Mouse && button == MouseButton::Middle && key == KeyId::MouseMiddle;
  };
  if (config.action != Action::Mouse || config.target != Target::Sequence) {
    return presses(config.action, config.key, config.button);
  }
  return std::any_of(config.steps.begin(), config.steps.end(),
                     [&](const Step& step) { return presses(step.action, step.key, step.button); });
}

std::optional<std::string_view> key_action_name(KeyId key) {
  const std::string_view name = key_name(key);
  if (name.size() == 4 && name.starts_with("Key")) return name.substr(3);  // Key0 to Key9: "0" to "9"
  if (std::find(kKeyActionNames.begin(), kKeyActionNames.end(), name) == kKeyActionNames.end()) return std::nullopt;
  return name;
}

std::string_view action_noun(const Config& config) {
  const auto noun = [](Action action) -> std::string_view {
    switch (action) {
      case Action::Mouse: return "clicks";
      case Action::Key: return "presses";
      case Action::Scroll: return "scrolls";
    }
    return "clicks";
  };
  if (config.action != Action::Mouse || config.target != Target::Sequence || config.steps.empty()) {
    return noun(config.action);
  }
  const Action first = config.steps.front().action;
  const bool mixed = std::any_of(config.steps.begin(), config.steps.end(),
                                 [first](const Step& step) { return step.action != first; });
  return mixed ? "actions" : noun(first);
}

ActionOutcome perform_action(const Config& config, platform::InputSynthesizer& synthesizer,
                             Rng& rng, std::uint64_t& sequence_position, EngineShared& shared,
                             std::uint64_t& wait_ms,
                             std::optional<platform::ScreenPoint> pointer_just_read,
                             platform::WindowInput* window) {
  const Tick tick = next_tick(config, sequence_position, wait_ms);
  if (tick.action == Action::Key) {
    press_key(config, tick.key, tick.hold_ms, synthesizer, shared, window != nullptr);
    return ActionOutcome::Performed;
  }

  // Where the pointer is: into a window, at the place of it that lies under
  // the pointer; on the screen, where the pointer is, without a move.
  if (!tick.point && window != nullptr) {
    const auto pointer = pointer_just_read ? pointer_just_read : window->pointer_position();
    const auto area = window->client_area();
    if (!pointer || !area || !area->contains(*pointer)) return ActionOutcome::Skipped;
    static_cast<void>(window->move_to(*pointer));
  }

  std::optional<platform::ScreenPoint> placed;  // where a move on the screen sent the pointer
  if (tick.point) {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    if (config.jitter_px > 0) {
      dx = jitter_offset(rng, config.jitter_px);
      dy = jitter_offset(rng, config.jitter_px);
    }
    const platform::ScreenPoint to{add_clamped(tick.point->x, dx), add_clamped(tick.point->y, dy)};
    static_cast<void>(synthesizer.move_to(to));
    if (window == nullptr) placed = to;
  }

  // Never click the program's own window; an unreadable pointer does not stop
  // the click. Input into another window cannot reach it.
  if (window == nullptr) {
    const auto pointer =
        tick.point || !pointer_just_read ? synthesizer.pointer_position() : pointer_just_read;
    // Where the move really left the pointer: a point beyond the screen's
    // edges lands on the nearest edge.
    if (placed) {
      const Placement left{pointer.value_or(*placed), Clock::now()};
      shared.placed.with([&](Placements& places) {
        places.add(left);
        return 0;
      });
    }
    if (pointer && shared.point_in_window(pointer->x, pointer->y)) return ActionOutcome::Skipped;
  }

  if (tick.action == Action::Scroll) {
    static_cast<void>(synthesizer.wheel(tick.notches));
    return ActionOutcome::Performed;
  }

  const PointerButton which = pointer_button(tick.button);
  const int clicks = click_count(tick.kind);
  for (int i = 0; i < clicks; ++i) {
    // A plain sleep: a stop does not split a double or triple click.
    if (i > 0) platform::precise_sleep(kMultiClickGap);
    // The middle button may be a hotkey: the watcher must not take the run's
    // own clicks of it for the user's.
    std::optional<OwnKeyScope> own;
    if (which == PointerButton::Middle && window == nullptr) own.emplace(shared, KeyId::MouseMiddle);
    const HeldScope held(shared, which);
    if (tick.kind == ClickKind::Single && tick.hold_ms > 0) {
      static_cast<void>(synthesizer.mouse_button(which, Direction::Press));
      ReleaseOnExit release([&] { static_cast<void>(synthesizer.mouse_button(which, Direction::Release)); });
      hold(config, tick.hold_ms, synthesizer, shared);
    } else {
      static_cast<void>(synthesizer.mouse_button(which, Direction::Click));
    }
  }
  return ActionOutcome::Performed;
}

}  // namespace tavrin
