/*
 * Checks how key names, physical key codes and hotkeys fit together. A set of held codes is turned
 * into a list of named keys, and hotkeys are matched against such lists: one list tells whether a
 * hotkey is held, two successive lists whether it has just been fired. The helper at the top
 * builds the lists through the real polling function, so the hotkey tables also depend on its
 * filtering and order. The remaining tests fix the names, their codes and the labels shown for
 * hotkeys.
 */
#include "engine/key_names.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Goes through a bitset, so the order and repetition of the codes given do not matter. Codes
// without a name vanish here: down({0x11, kF6}) holds only F6. A code above 255 would make
// bitset::set throw.
KeysDown down(std::initializer_list<int> codes) {
  std::bitset<256> bits;
  for (int code : codes) bits.set(static_cast<std::size_t>(code));
  return poll_keys_down(bits);
}

// Left and right modifiers have codes of their own, and those are the ones that count. The generic
// codes 0x10 to 0x12 are written out in the tables where they are meant to be ignored.
constexpr int kLCtrl = 0xA2, kRCtrl = 0xA3, kLShift = 0xA0, kRShift = 0xA1, kLAlt = 0xA4,
              kRAlt = 0xA5, kF6 = 0x75, kA = 0x41, kLWin = 0x5B;

// The round trip also proves the names distinct: if two keys shared one, parsing it could give
// back only one of them.
TEST(KeyNames, EveryNameParsesBackToItsKeyAndNoCodeNamesTwoKeys) {
  std::set<std::string_view> names;
  std::set<int> codes;
  int without_code = 0;
  for (std::size_t i = 0; i < kKeyIdCount; ++i) {
    const auto key = static_cast<KeyId>(i);
    EXPECT_EQ(parse_key_name(key_name(key)), key) << key_name(key);
    names.insert(key_name(key));
    if (auto code = virtual_key_code(key)) {
      // insert() reports false for a code already in the set, which would mean that one physical
      // key has two names.
      EXPECT_TRUE(codes.insert(*code).second) << key_name(key);
    } else {
      ++without_code;
    }
  }
  EXPECT_EQ(names.size(), 115u);
  EXPECT_EQ(without_code, 5);
  // Files hold the names: the first 112 keep their ordinals, the mouse's follow.
  EXPECT_EQ(key_name(KeyId::Key0), "Key0");
  // Ordinals start at 0, so 111 makes Slash the last of the first 112 names. A key inserted before
  // it would shift this number and the mouse names after it.
  EXPECT_EQ(static_cast<int>(KeyId::Slash), 111);
  EXPECT_EQ(key_name(static_cast<KeyId>(112)), "MouseMiddle");
  EXPECT_EQ(key_name(static_cast<KeyId>(113)), "Mouse4");
  EXPECT_EQ(key_name(static_cast<KeyId>(114)), "Mouse5");
}

// There is no trimming, case folding or alias. "BackSlash" needs its capital S, "5" is not "Key5",
// and "Ctrl" is a word of the labels, not a key name. The F keys end at F20.
TEST(KeyNames, ParsingIsExactAndCaseSensitive) {
  EXPECT_EQ(parse_key_name("F6"), KeyId::F6);
  EXPECT_EQ(parse_key_name("NumpadEquals"), KeyId::NumpadEquals);
  EXPECT_EQ(parse_key_name("BackSlash"), KeyId::BackSlash);
  for (const char* text : {"f6", "", "F 6", "F6 ", "Backslash", "5", "Ctrl", "F21", "Control"}) {
    EXPECT_FALSE(parse_key_name(text).has_value()) << '"' << text << '"';
  }
}

// Digits of the main row and of the number pad are different keys, 0x35 and 0x65 for the 5. The
// last five rows are the names without a code, the same five that the count in the first test
// expects.
TEST(KeyNames, PhysicalKeysOfNames) {
  struct Case {
    KeyId key;
    std::optional<int> code;
  } cases[] = {
      {KeyId::Key5, 0x35},        {KeyId::Numpad5, 0x65},     {KeyId::A, 0x41},
      {KeyId::Z, 0x5A},           {KeyId::F1, 0x70},          {KeyId::F20, 0x83},
      {KeyId::Escape, 0x1B},      {KeyId::Space, 0x20},       {KeyId::LControl, 0xA2},
      {KeyId::RShift, 0xA1},      {KeyId::RAlt, 0xA5},        {KeyId::LMeta, 0x5B},
      {KeyId::RMeta, 0x5C},       {KeyId::Enter, 0x0D},       {KeyId::Up, 0x26},
      {KeyId::Down, 0x28},        {KeyId::Left, 0x25},        {KeyId::Right, 0x27},
      {KeyId::Backspace, 0x08},   {KeyId::CapsLock, 0x14},    {KeyId::Tab, 0x09},
      {KeyId::Home, 0x24},        {KeyId::End, 0x23},         {KeyId::PageUp, 0x21},
      {KeyId::PageDown, 0x22},    {KeyId::Insert, 0x2D},      {KeyId::Delete, 0x2E},
      {KeyId::NumpadSubtract, 0x6D}, {KeyId::NumpadAdd, 0x6B}, {KeyId::NumpadDivide, 0x6F},
      {KeyId::NumpadMultiply, 0x6A}, {KeyId::NumpadEquals, 0x92}, {KeyId::NumpadDecimal, 0x6E},
      {KeyId::Grave, 0xC0},       {KeyId::Minus, 0xBD},       {KeyId::Equal, 0xBB},
      {KeyId::LeftBracket, 0xDB}, {KeyId::RightBracket, 0xDD}, {KeyId::BackSlash, 0xDC},
      {KeyId::Semicolon, 0xBA},   {KeyId::Apostrophe, 0xDE},  {KeyId::Comma, 0xBC},
      {KeyId::Dot, 0xBE},         {KeyId::Slash, 0xBF},
      {KeyId::MouseMiddle, 0x04}, {KeyId::Mouse4, 0x05},      {KeyId::Mouse5, 0x06},
      {KeyId::Command, std::nullopt},  {KeyId::RCommand, std::nullopt},
      {KeyId::LOption, std::nullopt},  {KeyId::ROption, std::nullopt},
      {KeyId::NumpadEnter, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto code = virtual_key_code(c.key);
    // Rewraps the code as an optional int, the type of the table, so a missing code and a present
    // one go through the same comparison.
    EXPECT_EQ(code ? std::optional<int>(*code) : std::nullopt, c.code) << key_name(c.key);
  }
}

// The codes are given unsorted, and the result must follow the code values: 0x05, 0x0D, 0x41,
// 0x75, 0xA2. The other seven are dropped because no key name maps to them.
TEST(KeyNames, KeysDownListIsInCodeOrderAndKeepsOnlyNamedCodes) {
  // 0x10 to 0x12 are the generic Shift, Ctrl and Alt; 0x01 and 0x02 the left
  // and right buttons, which are no key; 0x05 the first side button; 0x90 NumLock.
  EXPECT_EQ(down({kLCtrl, 0x10, 0x11, 0x12, 0x01, 0x02, 0x05, 0x90, kF6, kA, 0x0D, 0xFF}),
            (KeysDown{KeyId::Mouse4, KeyId::Enter, KeyId::A, KeyId::F6, KeyId::LControl}));
  EXPECT_TRUE(down({}).empty());

  std::bitset<256> all;
  all.set();
  const KeysDown every = poll_keys_down(all);
  EXPECT_EQ(every.size(), 110u);  // 115 names, 5 without a code
  // Compares each key with the one before it. The strict order also rules out a key listed twice.
  for (std::size_t i = 1; i < every.size(); ++i) {
    EXPECT_LT(*virtual_key_code(every[i - 1]), *virtual_key_code(every[i]));
  }
}

// The three flags of a hotkey are Ctrl, Shift and Alt, and each must equal what is held, with
// either side counting. Other keys, the Windows key among them, may be down as well without
// spoiling the match.
TEST(HotkeyPressed, ModifiersMustMatchExactly) {
  const Hotkey f6{false, false, false, "F6"};
  const Hotkey ctrl_f6{true, false, false, "F6"};
  const Hotkey all_f8{true, true, true, "F8"};
  // Holding LControl is itself holding Ctrl, so a hotkey on that key without the Ctrl flag can
  // never match exactly. With the flag set, the one key serves as both modifier and main key.
  const Hotkey lcontrol{false, false, false, "LControl"};
  const Hotkey ctrl_lcontrol{true, false, false, "LControl"};
  const Hotkey lower_f6{false, false, false, "f6"};
  // This name is valid but has no code, so the key can never appear in a polled list. The same
  // holds for NumpadEnter: code 0x0D is reported as Enter.
  const Hotkey command{false, false, false, "Command"};
  const Hotkey numpad_enter{false, false, false, "NumpadEnter"};
  const Hotkey enter{false, false, false, "Enter"};
  const Hotkey ctrl_mouse4{true, false, false, "Mouse4"};

  struct Case {
    const char* what;
    // Refers to the hotkeys declared above, which live until the end of the test. Code 0x77 in the
    // rows is F8, seven after F1 at 0x70.
    const Hotkey& hotkey;
    KeysDown keys;
    bool pressed;
  } cases[] = {
      {"F6 alone", f6, down({kF6}), true},
      {"F6 with A", f6, down({kF6, kA}), true},
      {"F6 with a Windows key", f6, down({kF6, kLWin}), true},
      {"Ctrl+F6 for F6", f6, down({kLCtrl, kF6}), false},
      {"Shift+F6 for F6", f6, down({kRShift, kF6}), false},
      {"Alt+F6 for F6", f6, down({kRAlt, kF6}), false},
      {"only A for F6", f6, down({kA}), false},
      {"nothing for F6", f6, down({}), false},
      {"generic Ctrl code does not count as Ctrl", f6, down({0x11, kF6}), true},
      {"left Ctrl+F6", ctrl_f6, down({kLCtrl, kF6}), true},
      {"right Ctrl+F6", ctrl_f6, down({kRCtrl, kF6}), true},
      {"both Ctrl+F6", ctrl_f6, down({kLCtrl, kRCtrl, kF6}), true},
      {"F6 alone for Ctrl+F6", ctrl_f6, down({kF6}), false},
      {"Ctrl+Shift+F6 for Ctrl+F6", ctrl_f6, down({kLCtrl, kLShift, kF6}), false},
      {"Ctrl alone for Ctrl+F6", ctrl_f6, down({kLCtrl}), false},
      {"all modifiers, mixed sides", all_f8, down({kRCtrl, kLShift, kLAlt, 0x77}), true},
      {"all but Alt", all_f8, down({kRCtrl, kLShift, 0x77}), false},
      {"LControl without ctrl never", lcontrol, down({kLCtrl}), false},
      {"LControl with ctrl", ctrl_lcontrol, down({kLCtrl}), true},
      {"LControl with ctrl, Shift down", ctrl_lcontrol, down({kLCtrl, kLShift}), false},
      {"LControl with ctrl, only right Ctrl", ctrl_lcontrol, down({kRCtrl}), false},
      {"lower-case name", lower_f6, down({kF6}), false},
      {"name without a code", command, down({kF6, kA}), false},
      {"NumpadEnter never", numpad_enter, down({0x0D}), false},
      {"Enter", enter, down({0x0D}), true},
      {"Ctrl+Mouse 4", ctrl_mouse4, down({kRCtrl, 0x05}), true},
      {"Mouse 4 alone for Ctrl+Mouse 4", ctrl_mouse4, down({0x05}), false},
      {"Mouse 5 for Ctrl+Mouse 4", ctrl_mouse4, down({kRCtrl, 0x06}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_pressed(c.hotkey, c.keys), c.pressed) << c.what;
  }
}

// Being held now is not enough. The hotkey must have become complete because its main key or one
// of its modifiers went down between the two lists, otherwise letting go of an extra key would
// start or stop something.
TEST(HotkeyFired, OnlyAKeyOfTheHotkeyGoingDownFiresIt) {
  const Hotkey f6{false, false, false, "F6"};
  const Hotkey ctrl_f6{true, false, false, "F6"};
  const Hotkey shift_alt_f6{false, true, true, "F6"};
  const Hotkey lower_f6{false, false, false, "f6"};

  // For F6, going from Ctrl+F6 to F6 turns the match from false to true, yet nothing went down, so
  // it does not fire. For Ctrl+F6, adding Ctrl to a held F6 does fire, while a second Ctrl does
  // not, as the hotkey was complete already.
  struct Case {
    const char* what;
    const Hotkey& hotkey;
    KeysDown before;
    KeysDown now;
    bool fired;
  } cases[] = {
      {"F6 goes down", f6, down({}), down({kF6}), true},
      {"F6 goes down while A is held", f6, down({kA}), down({kA, kF6}), true},
      {"F6 goes down as Ctrl goes up", f6, down({kLCtrl}), down({kF6}), true},
      {"F6 held", f6, down({kF6}), down({kF6}), false},
      {"Ctrl goes up from Ctrl+F6", f6, down({kLCtrl, kF6}), down({kF6}), false},
      {"Alt goes up from Alt+F6", f6, down({kRAlt, kF6}), down({kF6}), false},
      {"A goes up from A+F6", f6, down({kA, kF6}), down({kF6}), false},
      {"Ctrl and F6 go down together", ctrl_f6, down({}), down({kRCtrl, kF6}), true},
      {"Ctrl goes down while F6 is held", ctrl_f6, down({kF6}), down({kLCtrl, kF6}), true},
      {"right Ctrl replaces left at once", ctrl_f6, down({kLCtrl}), down({kRCtrl, kF6}), true},
      {"Shift goes up from Ctrl+Shift+F6", ctrl_f6, down({kLCtrl, kLShift, kF6}),
       down({kLCtrl, kF6}), false},
      {"second Ctrl while Ctrl+F6 is held", ctrl_f6, down({kRCtrl, kF6}),
       down({kLCtrl, kRCtrl, kF6}), false},
      {"Alt completes Shift+Alt+F6", shift_alt_f6, down({kLShift, kF6}),
       down({kLShift, kLAlt, kF6}), true},
      {"Ctrl goes up from Ctrl+Shift+Alt+F6", shift_alt_f6, down({kRCtrl, kLShift, kLAlt, kF6}),
       down({kLShift, kLAlt, kF6}), false},
      {"not a key name", lower_f6, down({}), down({kF6}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_fired(c.hotkey, c.before, c.now), c.fired) << c.what;
  }
}

// Modifiers come as Ctrl, Shift, Alt, joined by plus signs. Mouse buttons have a label that
// differs from the stored name, "Mouse 4" for "Mouse4". A text that does not parse as a key, such
// as "mouse4", is shown unchanged.
TEST(HotkeyLabel, ModifiersInOrderThenTheKeysLabelOrTheStoredText) {
  struct Case {
    Hotkey hotkey;
    const char* label;
  } cases[] = {
      {{false, false, false, "F6"}, "F6"},
      {{true, false, false, "F6"}, "Ctrl+F6"},
      {{true, true, true, "F8"}, "Ctrl+Shift+Alt+F8"},
      {{false, true, true, "Key5"}, "Shift+Alt+Key5"},
      {{true, false, true, "Home"}, "Ctrl+Alt+Home"},
      {{false, false, false, "f6"}, "f6"},
      {{false, false, true, ""}, "Alt+"},
      {{false, false, false, "MouseMiddle"}, "Middle button"},
      {{false, false, false, "Mouse4"}, "Mouse 4"},
      {{true, true, false, "Mouse5"}, "Ctrl+Shift+Mouse 5"},
      {{false, false, false, "mouse4"}, "mouse4"},
  };
  for (const Case& c : cases) EXPECT_EQ(hotkey_label(c.hotkey), c.label);
}

}  // namespace
}  // namespace tavrin
