// What one tick of a run does: a key press, or a mouse click at the place the
// target names. Also the run's random generator and the key names of the key
// action.
//
// Threading: engine thread only (perform_action); the generator and the key
// table are plain functions usable anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine_shared.h"
#include "platform/input_synthesizer.h"
#include "platform/window_finder.h"
#include "settings/config.h"

namespace tavrin {

// xorshift64* with a modulo reduction. One generator serves a whole run.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

// Seeds from a wall-clock reading in nanoseconds since the Unix epoch: the
// reading + 1 (wrapping), or a fixed odd constant for a reading before the epoch.
void seed_rng(Rng& rng, std::chrono::nanoseconds since_unix_epoch);
// Seeds from the platform's most precise wall clock.
void seed_rng(Rng& rng);

// A number from lo to hi, both included, in wrapping unsigned arithmetic. A
// span that wraps to 0 (lo 0, hi the largest value) returns the raw draw.
std::uint64_t rng_range(Rng& rng, std::uint64_t lo, std::uint64_t hi);

// The key sent by the key action for a `key` setting: a named key for "Space",
// "Enter", "Tab", "Escape", "Backspace", "Up", "Down", "Left", "Right" and
// "F1" to "F12" (exact case), otherwise the first character of the text, with
// A to Z lowered; an empty text gives a space.
platform::KeyStroke key_for_name(std::string_view name);

// The key among the hotkeys' keys that the stroke puts down; absent for a
// character that no key of a US layout types.
std::optional<KeyId> stroke_key(platform::KeyStroke stroke);

// The fail-safe corner: a pointer at or beyond the top-left corner of the
// primary screen, whose pixel is `primary_origin` (within one pixel of it in x
// and in y; left of or above it counts too).
constexpr bool in_failsafe_corner(platform::ScreenPoint pointer, platform::ScreenPoint primary_origin) {
  return std::int64_t{pointer.x} - primary_origin.x <= 1 && std::int64_t{pointer.y} - primary_origin.y <= 1;
}

// Whether a run of `config` puts down the key or button of `hotkey` itself: a
// key action or a key step on its key, or middle clicks (at any step) with the
// middle button as the hotkey. Such a run cannot be held to click: the user's hold and the
// run's presses would be one key.
bool presses_hotkey_key(const Config& config, const Hotkey& hotkey);

// How long a place that a run's move left the pointer at still counts as the
// run's own when the pointer reads near it: a reading may come that late.
inline constexpr std::chrono::milliseconds kOwnPlacementMemory{250};

// "Stop when I move the mouse": whether the pointer read at `now` is the
// user's, away from where the run left it (Placements::moved_away).
bool user_moved(const EngineShared& shared, platform::ScreenPoint pointer, Clock::time_point now);

// The key action's name of a key that the watcher sees, for a recorded key
// step: "A", "5" (for Key5), "F1", "Enter"…; absent for keys the key action
// cannot press (modifiers, F13 and beyond, the keypad, the mouse's buttons).
std::optional<std::string_view> key_action_name(KeyId key);

// What a run of `config` counts, as its end says: "clicks", "presses",
// "scrolls", or "actions" for a sequence of steps of more than one kind.
std::string_view action_noun(const Config& config);

enum class ActionOutcome : std::uint8_t {
  Performed,
  // Nothing was clicked: the click point is on the program's own window, or,
  // into a window, the pointer is not over its place.
  Skipped,
};

// Performs one action of a run with its settings copy. May replace wait_ms by
// a sequence step's own delay. Holds and the gaps of double and triple clicks
// sleep on this thread; a stop cuts a hold short, and so does the pointer in the
// fail-safe corner when the fail-safe is on; the release is still sent.
// `pointer_just_read` is the pointer position the caller read right before (the
// fail-safe test), if it did: an action that does not move the pointer tests
// its own-window rule with it instead of asking the system again, which saves
// a round trip per click. `window`, when the run sends to one, is the
// synthesizer itself: positions are its client coordinates, and a click where
// the pointer is goes to the place of the window under the pointer, or is
// skipped while the pointer is beyond the window's edges. A move on the screen
// stores where it left the pointer in `shared.placed`. Engine thread only.
// Synthesizer errors are ignored.
ActionOutcome perform_action(const Config& config, platform::InputSynthesizer& synthesizer,
                             Rng& rng, std::uint64_t& sequence_position, EngineShared& shared,
                             std::uint64_t& wait_ms,
                             std::optional<platform::ScreenPoint> pointer_just_read = std::nullopt,
                             platform::WindowInput* window = nullptr);

}  // namespace tavrin
