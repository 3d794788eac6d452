/*
 * One constant table, indexed by KeyId, ties each key to its stored name, virtual-key code and
 * display label, and a reverse table built from it at compile time goes from code back to key.
 * Polled codes pass through the reverse table to become the list of keys down. A hotkey's stored
 * text is parsed back to a key and matched against that list together with its modifiers. Nothing
 * here keeps state between calls, so edge detection needs the caller to pass both the earlier and
 * the current list.
 */
#include "engine/key_names.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string_view>

namespace tavrin {
namespace {

struct KeyEntry {
  std::string_view name;
  int code;  // Windows virtual-key code; -1 when no code reports the key
  std::string_view label = {};  // how the window shows it, when not its name
};

constexpr int kNoCode = -1;

// In KeyId order: entry i describes KeyId i.
constexpr std::array<KeyEntry, kKeyIdCount> kKeys{{
    {"Key0", 0x30}, {"Key1", 0x31}, {"Key2", 0x32}, {"Key3", 0x33}, {"Key4", 0x34},
    {"Key5", 0x35}, {"Key6", 0x36}, {"Key7", 0x37}, {"Key8", 0x38}, {"Key9", 0x39},
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46},
    {"G", 0x47}, {"H", 0x48}, {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C},
    {"M", 0x4D}, {"N", 0x4E}, {"O", 0x4F}, {"P", 0x50}, {"Q", 0x51}, {"R", 0x52},
    {"S", 0x53}, {"T", 0x54}, {"U", 0x55}, {"V", 0x56}, {"W", 0x57}, {"X", 0x58},
    {"Y", 0x59}, {"Z", 0x5A},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74},
    {"F6", 0x75}, {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79},
    {"F11", 0x7A}, {"F12", 0x7B}, {"F13", 0x7C}, {"F14", 0x7D}, {"F15", 0x7E},
    {"F16", 0x7F}, {"F17", 0x80}, {"F18", 0x81}, {"F19", 0x82}, {"F20", 0x83},
    {"Escape", 0x1B}, {"Space", 0x20},
    {"LControl", 0xA2}, {"RControl", 0xA3}, {"LShift", 0xA0}, {"RShift", 0xA1},
    {"LAlt", 0xA4}, {"RAlt", 0xA5},
    {"Command", kNoCode}, {"RCommand", kNoCode}, {"LOption", kNoCode}, {"ROption", kNoCode},
    {"LMeta", 0x5B}, {"RMeta", 0x5C},
    {"Enter", 0x0D}, {"Up", 0x26}, {"Down", 0x28}, {"Left", 0x25}, {"Right", 0x27},
    {"Backspace", 0x08}, {"CapsLock", 0x14}, {"Tab", 0x09},
    {"Home", 0x24}, {"End", 0x23}, {"PageUp", 0x21}, {"PageDown", 0x22},
    {"Insert", 0x2D}, {"Delete", 0x2E},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63},
    {"Numpad4", 0x64}, {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67},
    {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"NumpadSubtract", 0x6D}, {"NumpadAdd", 0x6B}, {"NumpadDivide", 0x6F},
    {"NumpadMultiply", 0x6A}, {"NumpadEquals", 0x92}, {"NumpadEnter", kNoCode},
    {"NumpadDecimal", 0x6E},
    {"Grave", 0xC0}, {"Minus", 0xBD}, {"Equal", 0xBB},
    {"LeftBracket", 0xDB}, {"RightBracket", 0xDD}, {"BackSlash", 0xDC},
    {"Semicolon", 0xBA}, {"Apostrophe", 0xDE},
    {"Comma", 0xBC}, {"Dot", 0xBE}, {"Slash", 0xBF},
    {"MouseMiddle", 0x04, "Middle button"}, {"Mouse4", 0x05, "Mouse 4"}, {"Mouse5", 0x06, "Mouse 5"},
}};

// A short table would still compile, its tail filled with empty entries, so the last name is
// tested. Neither check notices two entries swapped in the middle: that order must be kept by
// hand.
static_assert(kKeys.back().name == "Mouse5");
static_assert(static_cast<std::size_t>(KeyId::Mouse5) + 1 == kKeyIdCount);

// code -> ordinal + 1, 0 for codes without a name. No code names two keys.
constexpr std::array<std::uint8_t, 256> make_key_by_code() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    // Keys without a code are skipped, since -1 cast to size_t would index far outside the table.
    // Adding 1 keeps Key0, ordinal 0, apart from an unnamed code: 0x30 stores 1, and 0x41 (A,
    // ordinal 10) stores 11.
    if (kKeys[i].code != kNoCode) table[static_cast<std::size_t>(kKeys[i].code)] =
        static_cast<std::uint8_t>(i + 1);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kKeyByCode = make_key_by_code();

bool contains(const KeysDown& keys, KeyId key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::string_view key_name(KeyId key) {
  const auto i = static_cast<std::size_t>(key);
  assert(i < kKeys.size());
  return kKeys[i].name;
}

std::optional<KeyId> parse_key_name(std::string_view text) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i].name == text) return static_cast<KeyId>(i);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> virtual_key_code(KeyId key) {
  const auto i = static_cast<std::size_t>(key);
  assert(i < kKeys.size());
  // Tested before the cast, which would turn -1 into the plausible code 0xFF.
  if (kKeys[i].code == kNoCode) return std::nullopt;
  return static_cast<std::uint8_t>(kKeys[i].code);
}

std::optional<KeyId> key_typing(char32_t c) {
  // Letter keys have the codes of the capitals. Left as it is, 'a' (0x61) would be taken for the
  // code of Numpad1.
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  constexpr std::u32string_view kShiftedDigits = U")!@#$%^&*(";  // on 0 to 9
  // The position in the string is the digit: '%' is at 5, so it becomes '5', code 0x35, and ends
  // as Key5.
  if (const auto digit = kShiftedDigits.find(c); digit != std::u32string_view::npos) {
    c = static_cast<char32_t>(U'0' + digit);
  }
  // Each sign key's virtual-key code, with its sign and its shifted sign.
  struct Sign {
    char32_t plain;
    char32_t shifted;
    int code;
  };
  constexpr Sign kSigns[] = {
      {U'`', U'~', 0xC0},  {U'-', U'_', 0xBD}, {U'=', U'+', 0xBB}, {U'[', U'{', 0xDB},
      {U']', U'}', 0xDD},  {U'\\', U'|', 0xDC}, {U';', U':', 0xBA}, {U'\'', U'"', 0xDE},
      {U',', U'<', 0xBC},  {U'.', U'>', 0xBE}, {U'/', U'?', 0xBF},
      {U'\t', U'\t', 0x09}, {U'\r', U'\n', 0x0D}, {U'\b', U'\b', 0x08}, {U'\x1b', U'\x1b', 0x1B},
  };
  int code = kNoCode;
  // For these characters the virtual-key code equals the character's own value. The signs need the
  // table above: '.' is 0x2E, which as a code means Delete.
  if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ') code = static_cast<int>(c);
  for (const Sign& sign : kSigns) {
    if (c == sign.plain || c == sign.shifted) code = sign.code;
  }
  // The kNoCode test must come first, as it guards the index into the table.
  if (code == kNoCode || kKeyByCode[static_cast<std::size_t>(code)] == 0) return std::nullopt;
  return static_cast<KeyId>(kKeyByCode[static_cast<std::size_t>(code)] - 1);
}

KeysDown poll_keys_down(const std::bitset<256>& codes_down) {
  KeysDown keys;
  if (codes_down.none()) return keys;
  for (std::size_t code = 0; code < 256; ++code) {
    // The left and right mouse buttons, codes 0x01 and 0x02, have no entry and so never appear in
    // the list.
    if (codes_down.test(code) && kKeyByCode[code] != 0) {
      keys.push_back(static_cast<KeyId>(kKeyByCode[code] - 1));
    }
  }
  return keys;
}

Modifiers modifiers_down(const KeysDown& keys_down) {
  Modifiers down = 0;
  for (const KeyId key : keys_down) {
    if (key == KeyId::LControl || key == KeyId::RControl) down |= kModifierCtrl;
    if (key == KeyId::LShift || key == KeyId::RShift) down |= kModifierShift;
    if (key == KeyId::LAlt || key == KeyId::RAlt) down |= kModifierAlt;
  }
  return down;
}

Modifiers hotkey_modifiers(const Hotkey& hotkey) {
  return static_cast<Modifiers>((hotkey.ctrl ? kModifierCtrl : 0) |
                                (hotkey.shift ? kModifierShift : 0) |
                                (hotkey.alt ? kModifierAlt : 0));
}

bool hotkey_pressed(const Hotkey& hotkey, const KeysDown& keys_down) {
  const std::optional<KeyId> key = parse_key_name(hotkey.key);
  // The modifiers must be equal, not merely included: with Ctrl, Shift and F6 down the mask is 3,
  // so a Ctrl+F6 hotkey, mask 1, does not match.
  return key && contains(keys_down, *key) && modifiers_down(keys_down) == hotkey_modifiers(hotkey);
}

bool hotkey_fired(const Hotkey& hotkey, const KeysDown& before, const KeysDown& now) {
  if (!hotkey_pressed(hotkey, now) || hotkey_pressed(hotkey, before)) return false;
  // Becoming pressed is not enough, because releasing an extra modifier also does that. The keys
  // that are new in this poll tell the two apart.
  KeysDown went_down;
  for (const KeyId key : now) {
    if (!contains(before, key)) went_down.push_back(key);
  }
  // Pressed now, so the main key parses.
  return contains(went_down, *parse_key_name(hotkey.key)) ||
         (modifiers_down(went_down) & hotkey_modifiers(hotkey)) != 0;
}

std::string_view key_label(KeyId key) {
  const KeyEntry& entry = kKeys[static_cast<std::size_t>(key)];
  return entry.label.empty() ? entry.name : entry.label;
}

// For display only: parse_key_name compares names, not labels, so "Mouse 4" does not parse back
// while "Mouse4" does.
std::string hotkey_label(const Hotkey& hotkey) {
  std::string label;
  if (hotkey.ctrl) label += "Ctrl+";
  if (hotkey.shift) label += "Shift+";
  if (hotkey.alt) label += "Alt+";
  const std::optional<KeyId> key = parse_key_name(hotkey.key);
  label += key ? key_label(*key) : std::string_view(hotkey.key);
  return label;
}

}  // namespace tavrin
