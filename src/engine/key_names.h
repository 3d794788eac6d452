// The key names that a Hotkey may hold, the physical key behind each name, and
// the matching of a Hotkey against the keys that are down.
//
// Threading: every function here is pure and may be called from any thread.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.h"

namespace tavrin {

// Ordinals are fixed (0 to 114); the names are stored in settings files. The
// mouse's middle and side buttons come last: a hotkey may be on them too.
enum class KeyId : std::uint8_t {
  Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20,
  Escape, Space,
  LControl, RControl, LShift, RShift, LAlt, RAlt,
  Command, RCommand, LOption, ROption, LMeta, RMeta,
  Enter, Up, Down, Left, Right, Backspace, CapsLock, Tab,
  Home, End, PageUp, PageDown, Insert, Delete,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4,
  Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadSubtract, NumpadAdd, NumpadDivide, NumpadMultiply,
  NumpadEquals, NumpadEnter, NumpadDecimal,
  Grave, Minus, Equal, LeftBracket, RightBracket, BackSlash,
  Semicolon, Apostrophe, Comma, Dot, Slash,
  MouseMiddle, Mouse4, Mouse5,
};

inline constexpr std::size_t kKeyIdCount = 115;

// Keys that are down, in ascending order of virtual-key code.
using KeysDown = std::vector<KeyId>;

// The stored name of a key ("Key5", "F6", "LControl", …).
std::string_view key_name(KeyId key);

// Exact, case-sensitive: "f6" and "" give nothing.
std::optional<KeyId> parse_key_name(std::string_view text);

// The Windows virtual-key code that reports the key; absent for "Command",
// "RCommand", "LOption", "ROption" and "NumpadEnter", which are never down.
// The mouse's buttons have theirs: 0x04 middle, 0x05 and 0x06 the side buttons.
std::optional<std::uint8_t> virtual_key_code(KeyId key);

// The key that types character c on a US layout, unshifted or with Shift:
// a to z, 0 to 9, space, the signs on Grave to Slash, and the control
// characters of Tab, Enter, Backspace and Escape. Absent for other characters.
std::optional<KeyId> key_typing(char32_t c);

// The named keys among the codes that are down (a DeviceState's `keys`), in
// ascending code order. Codes without a name, such as the generic Shift, Ctrl
// and Alt codes 0x10 to 0x12, are left out.
KeysDown poll_keys_down(const std::bitset<256>& codes_down);

// Whether the hotkey is held now: its key is down and Ctrl, Shift and Alt (either
// side) are each down exactly when the hotkey asks for them. A level, not an edge.
// A key text that is not a key name never matches.
bool hotkey_pressed(const Hotkey& hotkey, const KeysDown& keys_down);

// Whether the hotkey fires at a poll that reads `now` after `before`: it is
// pressed now, was not before, and one of its own keys went down in between
// (its main key, or a left or right key of a modifier it asks for). A key going
// up fires nothing: letting go of Ctrl in Ctrl+F6 leaves F6 alone down, which
// matches the hotkey F6 but is no press of it.
bool hotkey_fired(const Hotkey& hotkey, const KeysDown& before, const KeysDown& now);

// Ctrl, Shift and Alt as bits, either side of each counting.
using Modifiers = std::uint8_t;
inline constexpr Modifiers kModifierCtrl = 1;
inline constexpr Modifiers kModifierShift = 2;
inline constexpr Modifiers kModifierAlt = 4;

// The modifiers among the keys that are down.
Modifiers modifiers_down(const KeysDown& keys_down);
// The modifiers that the hotkey asks for.
Modifiers hotkey_modifiers(const Hotkey& hotkey);

// How the window names a key: its name, but "Middle button", "Mouse 4" and
// "Mouse 5" for the mouse's buttons.
std::string_view key_label(KeyId key);

// "Ctrl+", "Shift+", "Alt+" as set, in that order, then the key's label, or the
// key text as stored when it is not a key name: "F6", "Ctrl+Shift+Alt+F8",
// "Mouse 4".
std::string hotkey_label(const Hotkey& hotkey);

}  // namespace tavrin
