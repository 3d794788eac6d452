/*
 * Checks the JSON form of a Config from both sides: the exact text config_to_json produces, and
 * the texts config_from_json accepts or refuses. Writer tests compare against default_document,
 * either as it stands or with an ending or a steps array spliced in, so a change in member order
 * or indentation shows up as a failure. Round trips feed the writer's output to the reader and
 * compare the result with the Config that went in, apart from values the writer drops or replaces.
 * Reader tests run tables of texts, mostly through the overload that also fills a failure message.
 * The tests share constants only, so their order does not matter.
 */
#include "settings/config_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {
namespace {

// Compared byte for byte, so member order, the two-space indent and the missing final newline all
// count. Other tests cut this text up: with_steps looks for the exact characters "steps": [], and
// the window test drops the last two characters, so both depend on this layout.
const char* const default_document = R"({
  "hours": 0,
  "mins": 0,
  "secs": 0,
  "ms": 100,
  "random_ms": 0,
  "action": "Mouse",
  "button": "Left",
  "kind": "Single",
  "hold_ms": 0,
  "key": "Space",
  "target": "Cursor",
  "fixed_x": 0,
  "fixed_y": 0,
  "jitter_px": 0,
  "steps": [],
  "repeat": "Forever",
  "repeat_times": 100,
  "repeat_secs": 60,
  "start_delay_s": 0,
  "hotkey_toggle": {
    "ctrl": false,
    "shift": false,
    "alt": false,
    "key": "F6"
  },
  "hotkey_record": {
    "ctrl": false,
    "shift": false,
    "alt": false,
    "key": "F8"
  },
  "always_on_top": false,
  "dark": true,
  "failsafe": true
})";

// A default Config must give a text with none of the members that come after `failsafe`; the other
// writer tests build on this result.
TEST(ConfigJson, WritesTheDefaultDocumentByteForByte) {
  EXPECT_EQ(config_to_json(Config{}), default_document);
}

// Members added after `failsafe` leave every document written before them as
// it was, while they hold their defaults.
TEST(ConfigJson, MembersAtTheirDefaultsLeaveEarlierDocumentsUnchanged) {
  // The values are spelled out so that the test names the ones that leave no text behind: Toggle,
  // false and an empty set of profile hotkeys.
  Config config;
  config.hotkey_mode = HotkeyMode::Toggle;
  config.stop_on_move = false;
  config.profile_hotkeys.clear();
  EXPECT_EQ(config_to_json(config), default_document);

  config.window = ChosenWindow{"Untitled - Notepad", "Notepad", "notepad.exe"};
  const std::string defaults = default_document;
  // Dropping two characters removes the newline and the closing brace, which leaves the text
  // ending in "failsafe": true. The appended part starts with the comma that continues the object
  // and closes it again at the end.
  const std::string with_window = defaults.substr(0, defaults.size() - 2) + R"(,
  "window": {
    "title": "Untitled - Notepad",
    "class": "Notepad",
    "program": "notepad.exe"
  }
})";
  EXPECT_EQ(config_to_json(config), with_window);
}

TEST(ConfigJson, MembersAfterFailsafeAreWrittenInOrderOnlyWhenSet) {
  // One change to a default Config and the exact text it must add. The ending includes the leading
  // comma and the closing brace, so it covers the document down to its last byte.
  struct Case {
    std::function<void(Config&)> change;
    const char* ending;  // what follows "failsafe": true
  };
  // The first cases set one member each, which shows that it appears without pulling in its
  // neighbours. The later ones combine several, to fix their order: window, hotkey_mode,
  // stop_on_move, profile_hotkeys in one case and stop_on_move, notches, record_keys in another.
  const Case cases[] = {
      {[](Config& c) { c.hotkey_mode = HotkeyMode::Hold; }, R"(,
  "hotkey_mode": "Hold"
})"},
      {[](Config& c) { c.stop_on_move = true; }, R"(,
  "stop_on_move": true
})"},
      {[](Config& c) { c.record_keys = true; }, R"(,
  "record_keys": true
})"},
      // Notches go with the Scroll action, at their default too.
      {[](Config& c) { c.action = Action::Scroll; }, R"(,
  "notches": -1
})"},
      {[](Config& c) {
         c.action = Action::Scroll;
         // The assignments here run in a different order from the expected text, where
         // stop_on_move comes first. The order of writing belongs to the writer and not to the
         // caller.
         c.notches = 50;
         c.record_keys = true;
         c.stop_on_move = true;
       },
       R"(,
  "stop_on_move": true,
  "notches": 50,
  "record_keys": true
})"},
      {[](Config& c) { c.profile_hotkeys["Form filling"] = {true, false, false, "F1"}; }, R"(,
  "profile_hotkeys": {
    "Form filling": {
      "ctrl": true,
      "shift": false,
      "alt": false,
      "key": "F1"
    }
  }
})"},
      // Names in byte order, the empty one first.
      {[](Config& c) {
         // Byte order puts capitals before small letters: 'Z' is 0x5A and 'a' is 0x61, so "Zeta"
         // is written before "alpha" although it is listed after it here. An empty name and an
         // empty key are both ordinary values and get written.
         c.profile_hotkeys = {{"alpha", {false, true, false, "A"}},
                              {"", {false, false, true, ""}},
                              {"Zeta", {false, false, false, "F2"}}};
         c.stop_on_move = true;
         c.hotkey_mode = HotkeyMode::Hold;
         c.window = ChosenWindow{"t", "c", "p"};
       },
       R"(,
  "window": {
    "title": "t",
    "class": "c",
    "program": "p"
  },
  "hotkey_mode": "Hold",
  "stop_on_move": true,
  "profile_hotkeys": {
    "": {
      "ctrl": false,
      "shift": false,
      "alt": true,
      "key": ""
    },
    "Zeta": {
      "ctrl": false,
      "shift": false,
      "alt": false,
      "key": "F2"
    },
    "alpha": {
      "ctrl": false,
      "shift": true,
      "alt": false,
      "key": "A"
    }
  }
})"},
  };
  for (const Case& c : cases) {
    Config config;
    c.change(config);
    const std::string text = config_to_json(config);
    // Putting the failsafe line in front of the ending leaves no room for an unexpected member
    // between the two. Matching the ending alone would let one slip through.
    EXPECT_TRUE(text.ends_with(std::string("\n  \"failsafe\": true") + c.ending)) << text;
    // The reader's result is compared while still optional. A rejected document gives an empty
    // optional, which never equals a Config, so this catches both a refusal and a wrong value.
    EXPECT_EQ(config_from_json(text), config) << text;
  }
}

// Names that are not UTF-8 are written with U+FFFD; names that become the same
// that way would repeat a key, which the reader rejects, so only the first is
// written.
TEST(ConfigJson, ProfileNamesThatAreNotUtf8StillReadBack) {
  Config config;
  // The first three names all come out as "a" followed by U+FFFD. In byte order the one already
  // holding U+FFFD leads, since 0xEF sorts before 0xFE and 0xFF, so its F3 is the hotkey that
  // survives while F1 and F2 are dropped.
  config.profile_hotkeys = {{"a\xFF", {false, false, false, "F1"}},
                            {"a\xFE", {false, false, false, "F2"}},
                            {"a\xEF\xBF\xBD", {false, false, false, "F3"}},
                            {"b", {false, false, false, "F4"}}};
  // Reading the text back is the real check: had two of the names been written, the repeated key
  // would make the whole document unreadable and `back` would be empty.
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value()) << config_to_json(config);
  EXPECT_EQ(back->profile_hotkeys, (ProfileHotkeys{{"a\xEF\xBF\xBD", {false, false, false, "F3"}},
                                                   {"b", {false, false, false, "F4"}}}));
}

// The default document with `steps` holding `steps_text` instead of [].
std::string with_steps(const std::string& steps_text) {
  // The text passed in must be indented as it would stand inside the document: the opening bracket
  // follows the member name on the same line and the closing one sits two spaces in. If
  // default_document stopped containing the searched characters, find would return npos and
  // replace would throw std::out_of_range.
  std::string text = default_document;
  const std::string empty = "\"steps\": []";
  return text.replace(text.find(empty), empty.size(), "\"steps\": " + steps_text);
}

// The expected form of two Mouse steps. They end at delay_ms, with no "action" member, because
// Mouse is what a step without one means to the reader.
const char* const two_clicks = R"([
    {
      "x": 640,
      "y": -20,
      "button": "Left",
      "kind": "Single",
      "delay_ms": 500
    },
    {
      "x": 1200,
      "y": 300,
      "button": "Right",
      "kind": "Double",
      "delay_ms": 0
    }
  ])";

TEST(ConfigJson, WritesStepsOneObjectPerElement) {
  Config config;
  // The braces fill a Step by position: x, y, button, kind, delay_ms, then action, key, hold_ms
  // and notches. The last four are left at their defaults here, which makes these plain clicks.
  config.steps = {{640, -20, MouseButton::Left, ClickKind::Single, 500},
                  {1200, 300, MouseButton::Right, ClickKind::Double, 0}};
  EXPECT_EQ(config_to_json(config), with_steps(two_clicks));

  // What a click does not use is left out, whatever it holds.
  config.steps[0].key = "A";
  config.steps[0].hold_ms = 250;
  config.steps[1].notches = -3;
  // The text must be the same as before, so these three values are lost on a save and load. That
  // is a rule of the writer alone: the reader keeps such members when it meets them in a Mouse
  // step.
  EXPECT_EQ(config_to_json(config), with_steps(two_clicks));
}

TEST(ConfigJson, WritesEachStepWithWhatItsActionUses) {
  Config config;
  // Covers the three actions side by side. The first five members are written whatever the action,
  // so a Scroll step still carries its button and kind, as the Right and Triple one shows. After
  // them come action, key and hold_ms for Key, or action and notches for Scroll.
  config.steps = {{640, -20, MouseButton::Left, ClickKind::Single, 500},
                  {0, 0, MouseButton::Left, ClickKind::Single, 0, Action::Key, "F5", 1500},
                  {10, 20, MouseButton::Left, ClickKind::Single, 40, Action::Scroll, "", 0, 3},
                  {10, 20, MouseButton::Right, ClickKind::Triple, 0, Action::Scroll, "", 0, -50},
                  {0, 0, MouseButton::Left, ClickKind::Single, 0, Action::Key, "Space", 0}};
  // A Key step keeps its hold_ms at 0; a Scroll step's hold and key are left out.
  config.steps[2].hold_ms = 9;
  config.steps[2].key = "Q";
  const std::string text = config_to_json(config);
  EXPECT_EQ(text, with_steps(R"([
    {
      "x": 640,
      "y": -20,
      "button": "Left",
      "kind": "Single",
      "delay_ms": 500
    },
    {
      "x": 0,
      "y": 0,
      "button": "Left",
      "kind": "Single",
      "delay_ms": 0,
      "action": "Key",
      "key": "F5",
      "hold_ms": 1500
    },
    {
      "x": 10,
      "y": 20,
      "button": "Left",
      "kind": "Single",
      "delay_ms": 40,
      "action": "Scroll",
      "notches": 3
    },
    {
      "x": 10,
      "y": 20,
      "button": "Right",
      "kind": "Triple",
      "delay_ms": 0,
      "action": "Scroll",
      "notches": -50
    },
    {
      "x": 0,
      "y": 0,
      "button": "Left",
      "kind": "Single",
      "delay_ms": 0,
      "action": "Key",
      "key": "Space",
      "hold_ms": 0
    }
  ])"));

  // The text is parsed once more because leaving members out is only acceptable if the reader can
  // do without them.
  const auto back = config_from_json(text);
  ASSERT_TRUE(back.has_value()) << text;
  // The hold and key given to the Scroll step never reached the text, so the reader leaves them at
  // 0 and empty. Resetting them here turns `config` into the result to expect; without it the
  // comparison would fail.
  config.steps[2].hold_ms = 0;
  config.steps[2].key.clear();
  EXPECT_EQ(back->steps, config.steps);
}

// A Config's notches go with its Scroll action; while it does something else
// they stay in memory only.
TEST(ConfigJson, ConfigNotchesAreWrittenOnlyWhileTheActionIsScroll) {
  Config config;
  config.notches = 5;
  // The 5 must leave no trace in the text, and the reader then falls back to the default of -1. A
  // caller that saves and reloads with another action selected gets -1 back, not 5.
  EXPECT_EQ(config_to_json(config), default_document);
  EXPECT_EQ(config_from_json(config_to_json(config)).value().notches, -1);

  // Changing nothing but the action makes the same 5 appear in the text and survive the round
  // trip.
  config.action = Action::Scroll;
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, config);
}

TEST(ConfigJson, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // `key` holds the raw bytes put into the Config, and `written` the characters expected in the
  // document. Raw string literals keep the backslashes of the expected side as they will stand in
  // the file.
  struct Case {
    std::string key;
    std::string written;  // the JSON string, quotes included
  };
  const Case cases[] = {
      {"a\"b\\c\td\x01", R"("a\"b\\c\td\u0001")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x1f\x0b", R"("\u001f\u000b")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},               // é, two bytes
      {"\xF0\x9F\x96\xB1", "\"\xF0\x9F\x96\xB1\""},  // outside the BMP, no surrogate escapes
  };
  for (const Case& c : cases) {
    Config config;
    config.key = c.key;
    const std::string text = config_to_json(config);
    // The trailing comma and newline make the search hit the top-level key. The "key" inside each
    // hotkey object is the last member there, so no comma follows it and it cannot match by
    // accident.
    EXPECT_NE(text.find("\"key\": " + c.written + ",\n"), std::string::npos) << text;
    const auto back = config_from_json(text);
    ASSERT_TRUE(back.has_value()) << c.written;
    EXPECT_EQ(back->key, c.key);
  }
}

TEST(ConfigJson, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  Config config;
  // The literal is split because a hex escape takes as many hex digits as follow: "\xFF8" would be
  // one oversized escape and not the byte 0xFF followed by the character 8. The expected string
  // further down is split for the same reason.
  config.hotkey_record.key = "F\xFF" "8";
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value());
  // One bad byte becomes one U+FFFD, which is three bytes in UTF-8, and the characters around it
  // stay. The Config that comes back therefore differs from the one written, but the document
  // remains readable.
  EXPECT_EQ(back->hotkey_record.key, "F\xEF\xBF\xBD" "8");
}

TEST(ConfigJson, ReadsBackEveryFieldWritten) {
  // The members get values other than their defaults, because one the writer or reader forgot
  // would otherwise come back right by chance. Even ms is set to 0 for that reason, as its default
  // is 100. A new member of Config needs a line here for this test to cover it.
  Config config;
  config.hours = 18446744073709551615u;
  config.mins = 59;
  config.secs = 7;
  config.ms = 0;
  config.random_ms = 60000;
  // The action has to be Scroll in this test: with another one the notches set further down would
  // not be written, and the final comparison would fail.
  config.action = Action::Scroll;
  config.button = MouseButton::Middle;
  config.kind = ClickKind::Triple;
  config.hold_ms = 600000;
  config.key = "Ctrl \"+\" \\ é\n";
  config.target = Target::Sequence;
  // The smallest 32-bit integer is spelled as a subtraction because 2147483648 does not fit a
  // 32-bit int, and the minus sign is not part of the literal. Together with fixed_y this covers
  // both ends of the range.
  config.fixed_x = -2147483647 - 1;
  config.fixed_y = 2147483647;
  config.jitter_px = 4294967295u;
  // The steps carry only what their action writes, since anything else would be lost and break the
  // comparison. The Key step has no notches and the Scroll step has an empty key and a hold of 0,
  // while its hold_ms neighbour takes the largest 64-bit value.
  config.steps = {{1, -2, MouseButton::Right, ClickKind::Double, 3600000},
                  {-5, 6, MouseButton::Middle, ClickKind::Triple, 0},
                  {0, 0, MouseButton::Left, ClickKind::Single, 1},
                  {7, 8, MouseButton::Right, ClickKind::Double, 2, Action::Key, "F12", 18446744073709551615u},
                  {-9, -10, MouseButton::Middle, ClickKind::Triple, 3, Action::Scroll, "", 0, -1}};
  config.repeat = RepeatMode::Duration;
  config.repeat_times = 1;
  config.repeat_secs = 86400;
  config.start_delay_s = 60;
  config.hotkey_toggle = {true, false, true, "F12"};
  config.hotkey_record = {false, true, false, ""};
  config.always_on_top = true;
  config.dark = false;
  config.failsafe = false;
  // The quotes, the backslash and the non-ASCII dash send these window texts through the same
  // escaping rules as the key.
  config.window = ChosenWindow{"Untitled — Notes \"1\"", "Notes\\Main", "notes.exe"};
  config.hotkey_mode = HotkeyMode::Hold;
  config.stop_on_move = true;
  config.profile_hotkeys = {{"", {false, false, false, "F1"}},
                            {"Form \"filling\" \\ \n", {true, true, true, "Numpad5"}},
                            {"\xC3\xA9t\xC3\xA9", {false, true, false, ""}}};
  config.notches = -50;
  config.record_keys = true;
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, config);
}

TEST(ConfigJson, AChosenWindowIsWrittenLastAndOnlyWhileChosen) {
  Config config;
  config.window = ChosenWindow{"Untitled - Notepad", "Notepad", "notepad.exe"};
  const std::string text = config_to_json(config);
  // With the later members at their defaults the window object closes the document. When
  // hotkey_mode and the members after it are set, they follow the window.
  EXPECT_TRUE(text.ends_with(R"(
  "failsafe": true,
  "window": {
    "title": "Untitled - Notepad",
    "class": "Notepad",
    "program": "notepad.exe"
  }
})")) << text;

  config.window.reset();
  // The whole text is searched for the bare word. This works because no default name or value
  // contains "window".
  EXPECT_EQ(config_to_json(config).find("window"), std::string::npos);
}

// One readable document and the Config it must give. The expectation is stated as a change to the
// defaults, so members missing from the text are checked as well: they have to keep their default
// values.
struct Accepted {
  const char* text;
  std::function<void(Config&)> change;  // applied to the defaults gives the expected Config
};

TEST(ConfigJson, AcceptsTheFormsTheFormatAllows) {
  // Structures come in two forms, an object with its members in any order or an array with the
  // values by position, and the two may be mixed within a document. An enum value is either its
  // name or an object holding that name with null, so "Key" and {"Key": null} mean the same.
  // Unknown members are skipped, whatever their value holds.
  const Accepted cases[] = {
      {"{}", [](Config&) {}},
      {"[]", [](Config&) {}},
      {" \t\r\n{}\n\r\t ", [](Config&) {}},
      {R"({"ms": 250})", [](Config& c) { c.ms = 250; }},
      {R"({"ms": 5, "other": [1, {"a": [null, {"b": 1.5e3}]}]})", [](Config& c) { c.ms = 5; }},
      {R"({"extra": {"x": 1}, "ms": 5, "more": null})", [](Config& c) { c.ms = 5; }},
      // Keys repeated inside a skipped value are part of that value.
      {R"({"other": {"a": 1, "b": 2, "a": 3}, "ms": 5})", [](Config& c) { c.ms = 5; }},
      {R"({"fixed_x": -2147483648, "fixed_y": 2147483647})",
       [](Config& c) {
         c.fixed_x = -2147483647 - 1;
         c.fixed_y = 2147483647;
       }},
      {R"({"fixed_x": -0})", [](Config& c) { c.fixed_x = 0; }},
      {R"({"hours": 18446744073709551615, "jitter_px": 4294967295})",
       [](Config& c) {
         c.hours = 18446744073709551615u;
         c.jitter_px = 4294967295u;
       }},
      {R"({"action": "Key"})", [](Config& c) { c.action = Action::Key; }},
      {R"({"action": {"Key": null}})", [](Config& c) { c.action = Action::Key; }},
      {R"({"button": "Middle", "kind": {"Triple": null}, "target": "Fixed", "repeat": "Times"})",
       [](Config& c) {
         c.button = MouseButton::Middle;
         c.kind = ClickKind::Triple;
         c.target = Target::Fixed;
         c.repeat = RepeatMode::Times;
       }},
      {R"({"steps": [[1, 2, "Right", "Double", 250]]})",
       [](Config& c) { c.steps = {{1, 2, MouseButton::Right, ClickKind::Double, 250}}; }},
      {R"({"steps": [{"delay_ms": 7, "kind": "Single", "button": {"Middle": null}, "y": -4, "x": 3,
          "note": "skipped"}, [5, 6, "Left", "Triple", 0]]})",
       [](Config& c) {
         // The object lists its members in reverse and carries an unknown "note", and the step
         // after it uses the array form. Neither the order nor the extra member may change the
         // result.
         c.steps = {{3, -4, MouseButton::Middle, ClickKind::Single, 7},
                    {5, 6, MouseButton::Left, ClickKind::Triple, 0}};
       }},
      {R"({"hotkey_toggle": [true, false, true, "F9"], "hotkey_record": {"key": "X", "alt": true,
          "shift": false, "ctrl": false, "comment": [1]}})",
       [](Config& c) {
         c.hotkey_toggle = {true, false, true, "F9"};
         c.hotkey_record = {false, false, true, "X"};
       }},
      {R"({"window": {"program": "xterm", "title": "a", "class": "XTerm", "pid": 5}})",
       [](Config& c) { c.window = ChosenWindow{"a", "XTerm", "xterm"}; }},
      {R"({"window": ["t", "c", "p"], "ms": 7})",
       [](Config& c) {
         c.window = ChosenWindow{"t", "c", "p"};
         c.ms = 7;
       }},
      {R"({"hotkey_mode": "Hold"})", [](Config& c) { c.hotkey_mode = HotkeyMode::Hold; }},
      {R"({"hotkey_mode": {"Hold": null}})", [](Config& c) { c.hotkey_mode = HotkeyMode::Hold; }},
      {R"({"hotkey_mode": "Toggle", "stop_on_move": false, "profile_hotkeys": {}})", [](Config&) {}},
      {R"({"stop_on_move": true})", [](Config& c) { c.stop_on_move = true; }},
      {R"({"action": "Scroll", "notches": 5})",
       [](Config& c) {
         c.action = Action::Scroll;
         c.notches = 5;
       }},
      {R"({"action": {"Scroll": null}})", [](Config& c) { c.action = Action::Scroll; }},
      // Read whatever the action, though written only with Scroll.
      {R"({"notches": -50, "record_keys": false})", [](Config& c) { c.notches = -50; }},
      {R"({"record_keys": true})", [](Config& c) { c.record_keys = true; }},
      {R"({"steps": [[1, 2, "Left", "Single", 0], {"x": 3, "y": 4, "button": "Right", "kind": "Double",
          "delay_ms": 5, "action": "Key", "key": "Enter", "hold_ms": 30}, {"notches": 1, "action": "Scroll",
          "delay_ms": 0, "kind": "Single", "button": "Left", "y": 0, "x": 0}]})",
       [](Config& c) {
         c.steps = {{1, 2, MouseButton::Left, ClickKind::Single, 0},
                    {3, 4, MouseButton::Right, ClickKind::Double, 5, Action::Key, "Enter", 30},
                    {0, 0, MouseButton::Left, ClickKind::Single, 0, Action::Scroll, "", 0, 1}};
       }},
      {R"({"profile_hotkeys": {"work": {"key": "F9", "alt": true, "shift": false, "ctrl": false,
          "note": [1]}, "": [false, true, false, "F10"], "a\"b\u00e9": [true, true, true, ""]}})",
       [](Config& c) {
         c.profile_hotkeys = {{"work", {false, false, true, "F9"}},
                              {"", {false, true, false, "F10"}},
                              {"a\"b\xC3\xA9", {true, true, true, ""}}};
       }},
      // Keys of an unknown member may match the new ones' names.
      {R"({"profile_hotkeys": {"a": [false, false, false, "F1"]}, "other": {"hotkey_mode": 1,
          "profile_hotkeys": null}, "stop_on_move": true, "window": ["t", "c", "p"],
          "hotkey_mode": "Hold", "ms": 5})",
       [](Config& c) {
         c.profile_hotkeys = {{"a", {false, false, false, "F1"}}};
         c.stop_on_move = true;
         c.window = ChosenWindow{"t", "c", "p"};
         c.hotkey_mode = HotkeyMode::Hold;
         c.ms = 5;
       }},
      {R"([1, 2, 3, 4])",
       [](Config& c) {
         // The array form may stop early: four values fill hours, mins, secs and ms, and the
         // members after them keep their defaults.
         c.hours = 1;
         c.mins = 2;
         c.secs = 3;
         c.ms = 4;
       }},
      {R"([0, 0, 0, 100, 0, "Key", {"Right": null}, "Double", 5, "Enter", "Fixed", -1, -2, 3,
          [[9, 8, "Left", "Single", 7]], "Duration", 10, 20, 30, [false, true, false, "F1"],
          {"ctrl": true, "shift": false, "alt": false, "key": "F2"}, true, false, false])",
       [](Config& c) {
         // The full array form has 24 values, from hours to failsafe. The first five are equal to
         // the defaults, which is why the changes begin at the action.
         c.action = Action::Key;
         c.button = MouseButton::Right;
         c.kind = ClickKind::Double;
         c.hold_ms = 5;
         c.key = "Enter";
         c.target = Target::Fixed;
         c.fixed_x = -1;
         c.fixed_y = -2;
         c.jitter_px = 3;
         c.steps = {{9, 8, MouseButton::Left, ClickKind::Single, 7}};
         c.repeat = RepeatMode::Duration;
         c.repeat_times = 10;
         c.repeat_secs = 20;
         c.start_delay_s = 30;
         c.hotkey_toggle = {false, true, false, "F1"};
         c.hotkey_record = {true, false, false, "F2"};
         c.always_on_top = true;
         c.dark = false;
         c.failsafe = false;
       }},
  };
  for (const Accepted& c : cases) {
    Config expected;
    c.change(expected);
    std::string failure;
    const auto read = config_from_json(c.text, failure);
    // The assertion ends the test at the first document refused, since the dereference below needs
    // a value. The text and the reader's own message are printed to tell which case it was.
    ASSERT_TRUE(read.has_value()) << c.text << "\n" << failure;
    EXPECT_EQ(*read, expected) << c.text;
  }
}

TEST(ConfigJson, RejectsEveryBrokenRule) {
  // Held as std::string and not as char pointers because the last two entries contain a zero byte,
  // and their explicit lengths keep it: {"ms": 1} is 9 characters, so length 10 takes in the zero.
  // The reader must look at the full length and refuse what follows the closing brace.
  const std::string rejected[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",
      "{} {}",
      "{} x",
      "{}/* c */",
      "{\"ms\": 1 // c\n}",
      "null",
      "5",
      "\"text\"",
      R"({"ms": 250, "ms": 250})",
      R"({"other": 1, "other": 2})",
      R"({"hotkey_toggle": {"ctrl": false, "shift": false, "alt": false, "key": "F6", "key": "F7"}})",
      R"({"ms": -1})",
      R"({"ms": 1.0})",
      R"({"ms": 1e3})",
      R"({"ms": 18446744073709551616})",
      R"({"ms": "5"})",
      R"({"jitter_px": 4294967296})",
      R"({"jitter_px": -1})",
      R"({"fixed_x": 2147483648})",
      R"({"fixed_y": -2147483649})",
      R"({"dark": null})",
      R"({"dark": 1})",
      R"({"key": 5})",
      R"({"action": "key"})",
      R"({"button": "middle"})",
      R"({"action": {"Key": 1}})",
      R"({"action": {"Key": null, "Mouse": null}})",
      R"({"action": {}})",
      R"({"action": ["Key"]})",
      R"({"action": {"Nothing": null}})",
      R"({"steps": {}})",
      R"({"steps": [{"x": 1, "y": 2, "button": "Left", "kind": "Single"}]})",
      R"({"steps": [[1, 2, "Right", "Double"]]})",
      R"({"steps": [[1, 2, "Right", "Double", 250, 0]]})",
      R"({"steps": [[1, 2, "Left", "Single", 0, "Key"]]})",
      R"({"steps": [[1, 2, "Left", "Single", 0, "Key", "A", 0, 0]]})",
      R"({"steps": [null]})",
      R"({"hotkey_toggle": {"key": "F6"}})",
      R"({"hotkey_toggle": [false, false, false]})",
      R"({"hotkey_toggle": [false, false, false, "F6", "F7"]})",
      R"({"hotkey_toggle": "F6"})",
      R"({"window": null})",
      R"({"window": "Notepad"})",
      R"({"window": {"title": "a", "class": "b"}})",
      R"({"window": {"title": "a", "class": "b", "program": 1}})",
      R"({"window": ["a", "b", "c", "d"]})",
      R"({"window": {"title": "a", "class": "b", "program": "c"}, "window": {"title": "a", "class": "b", "program": "c"}})",
      "[0,0,0,0,0,\"Mouse\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,null]",
      "[0,0,0,0,0,\"Mouse\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,[\"a\",\"b\",\"c\"]]",
      // The positional form ends at failsafe: hotkey_mode, stop_on_move and
      // profile_hotkeys have no place in it.
      "[0,0,0,0,0,\"Mouse\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,\"Hold\"]",
      "[0,0,0,0,0,\"Mouse\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,true]",
      "[0,0,0,0,0,\"Mouse\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,{}]",
      R"({"hotkey_mode": "hold"})",
      R"({"hotkey_mode": "Press"})",
      R"({"hotkey_mode": 1})",
      R"({"hotkey_mode": null})",
      R"({"hotkey_mode": true})",
      R"({"hotkey_mode": ["Hold"]})",
      R"({"hotkey_mode": {"Hold": 1}})",
      R"({"hotkey_mode": {"Hold": null, "Toggle": null}})",
      R"({"hotkey_mode": "Hold", "hotkey_mode": "Hold"})",
      R"({"stop_on_move": 1})",
      R"({"stop_on_move": "true"})",
      R"({"stop_on_move": null})",
      R"({"stop_on_move": {}})",
      R"({"stop_on_move": true, "stop_on_move": true})",
      R"({"action": "scroll"})",
      R"({"action": "Wheel"})",
      R"({"action": 2})",
      R"({"notches": 0})",
      R"({"notches": -0})",
      R"({"notches": 51})",
      R"({"notches": -51})",
      R"({"notches": 4294967297})",
      R"({"notches": -9223372036854775808})",
      R"({"notches": 1.5})",
      R"({"notches": 5e0})",
      R"({"notches": "3"})",
      R"({"notches": null})",
      R"({"notches": true})",
      R"({"notches": [3]})",
      R"({"notches": 3, "notches": 3})",
      R"({"record_keys": 1})",
      R"({"record_keys": "true"})",
      R"({"record_keys": null})",
      R"({"record_keys": true, "record_keys": true})",
      // Neither has a place in the positional form.
      "[0,0,0,0,0,\"Scroll\",\"Left\",\"Single\",0,\"Space\",\"Cursor\",0,0,0,[],\"Forever\","
      "100,60,0,[false,false,false,\"F6\"],[false,false,false,\"F8\"],false,true,true,5]",
      R"({"profile_hotkeys": []})",
      R"({"profile_hotkeys": [[false, false, false, "F1"]]})",
      R"({"profile_hotkeys": "work"})",
      R"({"profile_hotkeys": null})",
      R"({"profile_hotkeys": true})",
      R"({"profile_hotkeys": 1})",
      R"({"profile_hotkeys": {}, "profile_hotkeys": {}})",
      R"({"profile_hotkeys": {"a": [false, false, false, "F1"], "a": [false, false, false, "F1"]}})",
      R"({"profile_hotkeys": {"": [false, false, false, "F1"], "": [false, false, false, "F2"]}})",
      R"({"profile_hotkeys": {"a": null}})",
      R"({"profile_hotkeys": {"a": "F1"}})",
      R"({"profile_hotkeys": {"a": true}})",
      R"({"profile_hotkeys": {"a": {}}})",
      R"({"profile_hotkeys": {"a": {"key": "F1"}}})",
      R"({"profile_hotkeys": {"a": {"ctrl": false, "shift": false, "alt": false, "key": 1}}})",
      R"({"profile_hotkeys": {"a": {"ctrl": 0, "shift": false, "alt": false, "key": "F1"}}})",
      R"({"profile_hotkeys": {"a": {"b": [false, false, false, "F1"]}}})",
      R"({"profile_hotkeys": {"a": [false, false, false]}})",
      R"({"profile_hotkeys": {"a": [false, false, false, "F1", "F2"]}})",
      R"({"profile_hotkeys": {"a": [false, false, false, "F1"], "b": []}})",
      R"({"ms": 1,})",
      "{\"key\": \"a\x01\"}",          // raw control character in a string
      "{\"key\": \"\xC3\"}",           // truncated UTF-8
      "{\"key\": \"\xED\xA0\x80\"}",   // encoded surrogate
      R"({"key": "\ud800"})",          // lone surrogate escape
      std::string("{\"ms\": 1}\0", 10),
      std::string("{\"ms\": 1}\0}", 11),
  };
  // A rejection has two parts: no Config comes back and the message is filled in. `failure` is
  // created anew for each text, so a message left by an earlier case cannot hide a missing one.
  for (const std::string& text : rejected) {
    std::string failure;
    EXPECT_FALSE(config_from_json(text, failure).has_value()) << text;
    EXPECT_FALSE(failure.empty()) << text;
  }
}

// One click step {x: 1, y: 2, Left, Single, delay_ms: 0} with `members` added.
std::string one_step(const std::string& members) {
  // The given members go straight after a comma, so `members` must not be empty: a trailing comma
  // would make the document invalid for a reason unrelated to the case.
  return R"({"steps": [{"x": 1, "y": 2, "button": "Left", "kind": "Single", "delay_ms": 0, )" + members +
         "}]}";
}

TEST(ConfigJson, StepMembersAfterDelayFollowTheirRules) {
  // Builds the expected step with the same five leading values that one_step writes into the text.
  // The two must be changed together.
  const auto step = [](Action action, std::string key, std::uint64_t hold_ms, std::int32_t notches) {
    return Step{1, 2, MouseButton::Left, ClickKind::Single, 0, action, std::move(key), hold_ms, notches};
  };
  struct Case {
    const char* members;
    std::optional<Step> read;  // nothing: the document is rejected
  };
  // A Key step needs a key and takes a hold of 0 if none is given; a Scroll step needs notches
  // from -50 to 50 without 0. Key names in steps are checked against a known set with exact case,
  // whatever the action, so "Numpad5" fails even in a Mouse step. The top-level key is looser and
  // takes other strings too.
  const Case cases[] = {
      {R"("action": "Key", "key": "Space")", step(Action::Key, "Space", 0, 0)},
      {R"("hold_ms": 18446744073709551615, "key": "F12", "action": {"Key": null})",
       step(Action::Key, "F12", 18446744073709551615u, 0)},
      {R"("action": "Key", "key": "0", "hold_ms": 0)", step(Action::Key, "0", 0, 0)},
      {R"("action": "Scroll", "notches": 50)", step(Action::Scroll, "", 0, 50)},
      {R"("notches": -50, "action": "Scroll")", step(Action::Scroll, "", 0, -50)},
      {R"("action": "Scroll", "notches": 1)", step(Action::Scroll, "", 0, 1)},
      {R"("action": "Scroll", "notches": -1)", step(Action::Scroll, "", 0, -1)},
      {R"("action": "Mouse")", step(Action::Mouse, "", 0, 0)},
      // Members another action uses are read and kept.
      {R"("key": "Z", "hold_ms": 5, "notches": -3)", step(Action::Mouse, "Z", 5, -3)},
      {R"("action": "Scroll", "notches": 2, "key": "Tab", "hold_ms": 7)", step(Action::Scroll, "Tab", 7, 2)},
      {R"("action": "Key", "key": "Up", "notches": 4)", step(Action::Key, "Up", 0, 4)},

      {R"("action": "Key", "key": "Spacebar")", std::nullopt},
      {R"("action": "Key", "key": "space")", std::nullopt},
      {R"("action": "Key", "key": "f1")", std::nullopt},
      {R"("action": "Key", "key": " A")", std::nullopt},
      {R"("action": "Key", "key": "")", std::nullopt},
      {R"("action": "Key", "key": 5)", std::nullopt},
      {R"("action": "Key", "key": null)", std::nullopt},
      {R"("action": "Key", "key": ["A"])", std::nullopt},
      {R"("key": "Numpad5")", std::nullopt},
      {R"("action": "Key")", std::nullopt},
      {R"("action": "Key", "hold_ms": 5)", std::nullopt},
      {R"("action": "Key", "notches": 3)", std::nullopt},
      {R"("action": "Scroll")", std::nullopt},
      {R"("action": "Scroll", "key": "A")", std::nullopt},
      {R"("action": "Scroll", "notches": 0)", std::nullopt},
      {R"("action": "Scroll", "notches": -0)", std::nullopt},
      {R"("action": "Scroll", "notches": 51)", std::nullopt},
      {R"("action": "Scroll", "notches": -51)", std::nullopt},
      {R"("action": "Scroll", "notches": 2147483648)", std::nullopt},
      {R"("action": "Scroll", "notches": 1.5)", std::nullopt},
      {R"("action": "Scroll", "notches": 3.0)", std::nullopt},
      {R"("action": "Scroll", "notches": "3")", std::nullopt},
      {R"("action": "Scroll", "notches": null)", std::nullopt},
      {R"("notches": 0)", std::nullopt},
      {R"("action": "Key", "key": "A", "hold_ms": -1)", std::nullopt},
      {R"("action": "Key", "key": "A", "hold_ms": 1.5)", std::nullopt},
      {R"("action": "Key", "key": "A", "hold_ms": "5")", std::nullopt},
      {R"("action": "Key", "key": "A", "hold_ms": 18446744073709551616)", std::nullopt},
      {R"("action": "scroll", "notches": 3)", std::nullopt},
      {R"("action": "Wheel")", std::nullopt},
      {R"("action": 1, "key": "A")", std::nullopt},
      {R"("action": null)", std::nullopt},
      {R"("action": "Key", "key": "A", "key": "A")", std::nullopt},
      {R"("action": "Key", "action": "Key", "key": "A")", std::nullopt},
      {R"("action": "Key", "key": "A", "hold_ms": 1, "hold_ms": 1)", std::nullopt},
      {R"("action": "Scroll", "notches": 1, "notches": 1)", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = one_step(c.members);
    std::string failure;
    const auto read = config_from_json(text, failure);
    // An empty `read` marks a case that must be refused. It skips the checks below, which need a
    // Config to look into.
    if (!c.read) {
      EXPECT_FALSE(read.has_value()) << text;
      EXPECT_FALSE(failure.empty()) << text;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << text << "\n" << failure;
    // Asserted before the element is used, because indexing an empty vector is undefined and could
    // crash the test program in place of a plain failure.
    ASSERT_EQ(read->steps.size(), 1u) << text;
    EXPECT_EQ(read->steps[0], *c.read) << text;
  }
}

// Hostile input must end quickly in a Config or a rejection, with memory
// bounded by the size of the text.
TEST(ConfigJson, HostileInputEndsInAConfigOrARejection) {
  // The clock starts before the inputs are built, so the bound at the end covers building them as
  // well as parsing. A steady clock does not jump when the system time is changed.
  const auto started = std::chrono::steady_clock::now();

  // Ten mebibytes, 10,485,760 characters. One mebibyte of it goes into a skipped member and all of
  // it into `key`; the ms member placed after both shows that reading goes on correctly past them.
  const std::string long_string(10u << 20, 'x');
  const auto with_long = config_from_json("{\"skipped\": \"" + long_string.substr(0, 1u << 20) +
                                          "\", \"key\": \"" + long_string + "\", \"ms\": 1}");
  ASSERT_TRUE(with_long.has_value());
  EXPECT_EQ(with_long->key.size(), long_string.size());
  EXPECT_EQ(with_long->ms, 1u);

  // The brackets in the first text are balanced, so depth is the one reason to refuse it, even
  // within a skipped member. The second text never closes its arrays and must end in a rejection
  // too, without exhausting the stack.
  const std::size_t deep = 100'000;
  EXPECT_FALSE(config_from_json("{\"skipped\": " + std::string(deep, '[') + std::string(deep, ']') +
                                "}"));
  EXPECT_FALSE(config_from_json(std::string(deep, '[')));
  // Each "a" sits one level deeper than the one before, so no key is repeated within an object.
  // The deep + 1 closing braces match the first brace and the 100,000 added in the loop, which
  // leaves depth as the reason for the refusal.
  std::string deep_objects = "{";
  for (std::size_t i = 0; i < deep; ++i) deep_objects += "\"a\": {";
  EXPECT_FALSE(config_from_json(deep_objects + std::string(deep + 1, '}')));

  // Nesting well inside the limit is skipped as usual.
  const auto nested = config_from_json("{\"skipped\": " + std::string(400, '[') +
                                       std::string(400, ']') + ", \"ms\": 2}");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->ms, 2u);

  // Five thousand digits are far beyond both integer types. The skipped number further down uses
  // 300 digits, about 7.8e299, which still fits a double with its limit near 1.8e308.
  const std::string digits(5000, '7');
  EXPECT_FALSE(config_from_json("{\"ms\": " + digits + "}"));
  EXPECT_FALSE(config_from_json("{\"fixed_x\": -" + digits + "}"));
  const auto skipped_digits = config_from_json("{\"skipped\": " + digits.substr(0, 300) + ".5}");
  EXPECT_TRUE(skipped_digits.has_value());
  // Beyond the range of a double the parser stops, even in a skipped member.
  EXPECT_FALSE(config_from_json("{\"skipped\": " + digits + "}"));

  // Many distinct unknown keys in the document: the repeat check stays fast.
  std::string many_keys = "{";
  // Each entry ends in a comma, so a last key without one is needed to close the object properly.
  for (int i = 0; i < 200'000; ++i) many_keys += "\"k" + std::to_string(i) + "\": 0,";
  many_keys += "\"last\": 0}";
  EXPECT_TRUE(config_from_json(many_keys).has_value());
  // Cuts off the closing brace and adds "k7" a second time, some 200,000 keys after the first. The
  // repeat must be found over that distance and within the same time bound.
  EXPECT_FALSE(config_from_json(many_keys.substr(0, many_keys.size() - 1) + ", \"k7\": 1}"));

  // Bytes that are not valid UTF-8, placed outside strings as well as inside a key. 0xC0 0xAF is
  // an overlong form of the slash, 0xF5 cannot begin a sequence and 0x80 is a continuation byte
  // with nothing before it.
  for (const char* bytes : {"\xFF", "{\xFE}", "\xC0\xAF", "{\"\xF5\": 1}", "[\x80]"}) {
    EXPECT_FALSE(config_from_json(bytes)) << bytes;
  }

  // A generous bound: this is a guard against quadratic work, not a benchmark.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tavrin
