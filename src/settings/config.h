// The settings records: plain values, deep-copied and compared field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrin {

// Ordinals are fixed; files hold the variant names (see variant_names below).
enum class Action : std::uint8_t { Mouse, Key, Scroll };
enum class MouseButton : std::uint8_t { Left, Right, Middle };  // not Left, Middle, Right
enum class ClickKind : std::uint8_t { Single, Double, Triple };
enum class Target : std::uint8_t { Cursor, Fixed, Sequence };
enum class RepeatMode : std::uint8_t { Forever, Times, Duration };
enum class HotkeyMode : std::uint8_t { Toggle, Hold };

// The variant names as written in files and shown by the choosers, one per
// ordinal in ordinal order. The reader, the writer and the UI all take them
// from here.
constexpr std::array<std::string_view, 3> variant_names(Action) { return {"Mouse", "Key", "Scroll"}; }
constexpr std::array<std::string_view, 3> variant_names(MouseButton) { return {"Left", "Right", "Middle"}; }
constexpr std::array<std::string_view, 3> variant_names(ClickKind) { return {"Single", "Double", "Triple"}; }
constexpr std::array<std::string_view, 3> variant_names(Target) { return {"Cursor", "Fixed", "Sequence"}; }
constexpr std::array<std::string_view, 3> variant_names(RepeatMode) { return {"Forever", "Times", "Duration"}; }
constexpr std::array<std::string_view, 2> variant_names(HotkeyMode) { return {"Toggle", "Hold"}; }

template <typename E>
concept SettingsEnum = std::is_enum_v<E> && requires(E value) { variant_names(value); };

// The variant name of `value` ("Left", "Double", …); an ordinal outside the
// enumeration, which no file read can produce, gives the first name.
template <SettingsEnum E>
constexpr std::string_view variant_name(E value) {
  const auto names = variant_names(value);
  const auto ordinal = static_cast<std::size_t>(value);
  return ordinal < names.size() ? names[ordinal] : names[0];
}

// The variant named `name`, matched exactly (case included), or nothing.
template <SettingsEnum E>
constexpr std::optional<E> variant_named(std::string_view name) {
  const auto names = variant_names(E{});
  for (std::size_t ordinal = 0; ordinal < names.size(); ++ordinal) {
    if (names[ordinal] == name) return static_cast<E>(ordinal);
  }
  return std::nullopt;
}

// The keys a Key action may press, by the names files hold and the key chooser
// offers, in the chooser's order. A Key step's key must be one of them, matched
// exactly (case included).
inline constexpr std::array<std::string_view, 57> kKeyActionNames = {
    "Space", "Enter", "Tab", "Escape", "Backspace", "Up", "Down", "Left", "Right",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
    "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};

// The most wheel notches one Scroll action turns, either way. A count of
// notches is never 0: positive turns the wheel away from the user ("up"),
// negative towards the user ("down").
inline constexpr std::int32_t kMaxNotches = 50;

struct Hotkey {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;  // a key name; any string is kept, an unknown one never fires

  bool operator==(const Hotkey&) const = default;
};

// One step of a sequence: a click, a key press or a turn of the wheel. The first
// five members are in every step's file form, which requires them (the
// positional form of a step is exactly these five); a Key step keeps x, y,
// button and kind and uses none of them. The members after them hold a click's
// values by default, so Step{x, y, button, kind, delay_ms} is a click (and
// compiles without a missing-initializer warning only while each of them has
// a default member initializer: hence key{}).
struct Step {
  std::int32_t x;
  std::int32_t y;
  MouseButton button;
  ClickKind kind;
  std::uint64_t delay_ms;  // wait after this step; 0 means the main interval

  Action action = Action::Mouse;
  std::string key{};          // a Key step's key, one of kKeyActionNames; empty for the others
  std::uint64_t hold_ms = 0;  // how long a Key step holds its key down; 0 is an ordinary press
  std::int32_t notches = 0;   // a Scroll step's notches, ±1..kMaxNotches; 0 for the others

  bool operator==(const Step&) const = default;
};

// A window of another program that a run sends its input to, as it was when
// picked: enough to find it again after that program restarts.
struct ChosenWindow {
  std::string title;
  std::string class_name;  // "class" in files
  std::string program;     // the file name of its executable: "notepad.exe", "xterm"

  bool operator==(const ChosenWindow&) const = default;
};

// A profile's name as listed (list_profiles) -> the hotkey that loads and runs
// it. A std::map, so the names come in byte order, as the profile list does.
using ProfileHotkeys = std::map<std::string, Hotkey>;

// Field order is the declaration order of the file format and of its positional
// form, up to `failsafe`. The members after it are written after `failsafe`, in
// declaration order and only while they differ from their defaults (`notches`:
// only while the action is Scroll), so a file written before they existed is
// written again byte for byte; the positional form has no place for them.
struct Config {
  std::uint64_t hours = 0;
  std::uint64_t mins = 0;
  std::uint64_t secs = 0;
  std::uint64_t ms = 100;
  std::uint64_t random_ms = 0;
  Action action = Action::Mouse;
  MouseButton button = MouseButton::Left;
  ClickKind kind = ClickKind::Single;
  std::uint64_t hold_ms = 0;
  std::string key = "Space";
  Target target = Target::Cursor;
  std::int32_t fixed_x = 0;
  std::int32_t fixed_y = 0;
  std::uint32_t jitter_px = 0;
  std::vector<Step> steps;
  RepeatMode repeat = RepeatMode::Forever;
  std::uint64_t repeat_times = 100;
  std::uint64_t repeat_secs = 60;
  std::uint64_t start_delay_s = 0;
  Hotkey hotkey_toggle{false, false, false, "F6"};
  Hotkey hotkey_record{false, false, false, "F8"};
  bool always_on_top = false;
  bool dark = true;
  bool failsafe = true;
  // Where a run's input goes: this window, in the background, with every
  // position in its client coordinates; the whole screen when absent.
  std::optional<ChosenWindow> window;
  // How `hotkey_toggle` and the profiles' hotkeys work: Toggle starts a run on
  // a press and stops it on the next press; Hold runs while the keys are held.
  HotkeyMode hotkey_mode = HotkeyMode::Toggle;
  // A run on the screen ends when the user moves the pointer.
  bool stop_on_move = false;
  // Only the profiles that have a hotkey. Kept in config.json only: profile
  // files never hold it (see save_profile and load_profile in store.h).
  ProfileHotkeys profile_hotkeys;
  // The wheel notches of one Scroll action, ±1..kMaxNotches; see kMaxNotches
  // for the sign.
  std::int32_t notches = -1;
  // A recording also records the keys the user presses, as Key steps.
  bool record_keys = false;

  bool operator==(const Config&) const = default;
};

// The click interval in milliseconds; never 0, and at most the largest unsigned
// 64-bit value (a sum beyond it stops there instead of wrapping round).
std::uint64_t interval_ms(const Config& config);

}  // namespace tavrin
