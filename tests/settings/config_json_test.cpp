#include "settings/config_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace tavrin {
namespace {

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

TEST(ConfigJson, WritesTheDefaultDocumentByteForByte) {
  EXPECT_EQ(config_to_json(Config{}), default_document);
}

// Members added after `failsafe` leave every document written before them as
// it was, while they hold their defaults.
TEST(ConfigJson, MembersAtTheirDefaultsLeaveEarlierDocumentsUnchanged) {
  Config config;
  config.hotkey_mode = HotkeyMode::Toggle;
  config.stop_on_move = false;
  config.profile_hotkeys.clear();
  EXPECT_EQ(config_to_json(config), default_document);

  config.window = ChosenWindow{"Untitled - Notepad", "Notepad", "notepad.exe"};
  const std::string defaults = default_document;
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
  struct Case {
    std::function<void(Config&)> change;
    const char* ending;  // what follows "failsafe": true
  };
  const Case cases[] = {
      {[](Config& c) { c.hotkey_mode = HotkeyMode::Hold; }, R"(,
  "hotkey_mode": "Hold"
})"},
      {[](Config& c) { c.stop_on_move = true; }, R"(,
  "stop_on_move": true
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
    EXPECT_TRUE(text.ends_with(std::string("\n  \"failsafe\": true") + c.ending)) << text;
    EXPECT_EQ(config_from_json(text), config) << text;
  }
}

// Names that are not UTF-8 are written with U+FFFD; names that become the same
// that way would repeat a key, which the reader rejects, so only the first is
// written.
TEST(ConfigJson, ProfileNamesThatAreNotUtf8StillReadBack) {
  Config config;
  config.profile_hotkeys = {{"a\xFF", {false, false, false, "F1"}},
                            {"a\xFE", {false, false, false, "F2"}},
                            {"a\xEF\xBF\xBD", {false, false, false, "F3"}},
                            {"b", {false, false, false, "F4"}}};
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value()) << config_to_json(config);
  EXPECT_EQ(back->profile_hotkeys, (ProfileHotkeys{{"a\xEF\xBF\xBD", {false, false, false, "F3"}},
                                                   {"b", {false, false, false, "F4"}}}));
}

TEST(ConfigJson, WritesStepsOneObjectPerElement) {
  Config config;
  config.steps = {{640, -20, MouseButton::Left, ClickKind::Single, 500},
                  {1200, 300, MouseButton::Right, ClickKind::Double, 0}};
  const std::string expected = R"(
  "steps": [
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
  ],
  "repeat": "Forever",)";
  EXPECT_NE(config_to_json(config).find(expected), std::string::npos) << config_to_json(config);
}

TEST(ConfigJson, EscapesOnlyQuoteBackslashAndControlCharacters) {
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
    EXPECT_NE(text.find("\"key\": " + c.written + ",\n"), std::string::npos) << text;
    const auto back = config_from_json(text);
    ASSERT_TRUE(back.has_value()) << c.written;
    EXPECT_EQ(back->key, c.key);
  }
}

TEST(ConfigJson, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  Config config;
  config.hotkey_record.key = "F\xFF" "8";
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->hotkey_record.key, "F\xEF\xBF\xBD" "8");
}

TEST(ConfigJson, ReadsBackEveryFieldWritten) {
  Config config;
  config.hours = 18446744073709551615u;
  config.mins = 59;
  config.secs = 7;
  config.ms = 0;
  config.random_ms = 60000;
  config.action = Action::Key;
  config.button = MouseButton::Middle;
  config.kind = ClickKind::Triple;
  config.hold_ms = 600000;
  config.key = "Ctrl \"+\" \\ é\n";
  config.target = Target::Sequence;
  config.fixed_x = -2147483647 - 1;
  config.fixed_y = 2147483647;
  config.jitter_px = 4294967295u;
  config.steps = {{1, -2, MouseButton::Right, ClickKind::Double, 3600000},
                  {-5, 6, MouseButton::Middle, ClickKind::Triple, 0},
                  {0, 0, MouseButton::Left, ClickKind::Single, 1}};
  config.repeat = RepeatMode::Duration;
  config.repeat_times = 1;
  config.repeat_secs = 86400;
  config.start_delay_s = 60;
  config.hotkey_toggle = {true, false, true, "F12"};
  config.hotkey_record = {false, true, false, ""};
  config.always_on_top = true;
  config.dark = false;
  config.failsafe = false;
  config.window = ChosenWindow{"Untitled — Notes \"1\"", "Notes\\Main", "notes.exe"};
  config.hotkey_mode = HotkeyMode::Hold;
  config.stop_on_move = true;
  config.profile_hotkeys = {{"", {false, false, false, "F1"}},
                            {"Form \"filling\" \\ \n", {true, true, true, "Numpad5"}},
                            {"\xC3\xA9t\xC3\xA9", {false, true, false, ""}}};
  const auto back = config_from_json(config_to_json(config));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, config);
}

TEST(ConfigJson, AChosenWindowIsWrittenLastAndOnlyWhileChosen) {
  Config config;
  config.window = ChosenWindow{"Untitled - Notepad", "Notepad", "notepad.exe"};
  const std::string text = config_to_json(config);
  EXPECT_TRUE(text.ends_with(R"(
  "failsafe": true,
  "window": {
    "title": "Untitled - Notepad",
    "class": "Notepad",
    "program": "notepad.exe"
  }
})")) << text;

  config.window.reset();
  EXPECT_EQ(config_to_json(config).find("window"), std::string::npos);
}

struct Accepted {
  const char* text;
  std::function<void(Config&)> change;  // applied to the defaults gives the expected Config
};

TEST(ConfigJson, AcceptsTheFormsTheFormatAllows) {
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
         c.hours = 1;
         c.mins = 2;
         c.secs = 3;
         c.ms = 4;
       }},
      {R"([0, 0, 0, 100, 0, "Key", {"Right": null}, "Double", 5, "Enter", "Fixed", -1, -2, 3,
          [[9, 8, "Left", "Single", 7]], "Duration", 10, 20, 30, [false, true, false, "F1"],
          {"ctrl": true, "shift": false, "alt": false, "key": "F2"}, true, false, false])",
       [](Config& c) {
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
    ASSERT_TRUE(read.has_value()) << c.text << "\n" << failure;
    EXPECT_EQ(*read, expected) << c.text;
  }
}

TEST(ConfigJson, RejectsEveryBrokenRule) {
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
  for (const std::string& text : rejected) {
    std::string failure;
    EXPECT_FALSE(config_from_json(text, failure).has_value()) << text;
    EXPECT_FALSE(failure.empty()) << text;
  }
}

// Hostile input must end quickly in a Config or a rejection, with memory
// bounded by the size of the text.
TEST(ConfigJson, HostileInputEndsInAConfigOrARejection) {
  const auto started = std::chrono::steady_clock::now();

  const std::string long_string(10u << 20, 'x');
  const auto with_long = config_from_json("{\"skipped\": \"" + long_string.substr(0, 1u << 20) +
                                          "\", \"key\": \"" + long_string + "\", \"ms\": 1}");
  ASSERT_TRUE(with_long.has_value());
  EXPECT_EQ(with_long->key.size(), long_string.size());
  EXPECT_EQ(with_long->ms, 1u);

  const std::size_t deep = 100'000;
  EXPECT_FALSE(config_from_json("{\"skipped\": " + std::string(deep, '[') + std::string(deep, ']') +
                                "}"));
  EXPECT_FALSE(config_from_json(std::string(deep, '[')));
  std::string deep_objects = "{";
  for (std::size_t i = 0; i < deep; ++i) deep_objects += "\"a\": {";
  EXPECT_FALSE(config_from_json(deep_objects + std::string(deep + 1, '}')));

  // Nesting well inside the limit is skipped as usual.
  const auto nested = config_from_json("{\"skipped\": " + std::string(400, '[') +
                                       std::string(400, ']') + ", \"ms\": 2}");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->ms, 2u);

  const std::string digits(5000, '7');
  EXPECT_FALSE(config_from_json("{\"ms\": " + digits + "}"));
  EXPECT_FALSE(config_from_json("{\"fixed_x\": -" + digits + "}"));
  const auto skipped_digits = config_from_json("{\"skipped\": " + digits.substr(0, 300) + ".5}");
  EXPECT_TRUE(skipped_digits.has_value());
  // Beyond the range of a double the parser stops, even in a skipped member.
  EXPECT_FALSE(config_from_json("{\"skipped\": " + digits + "}"));

  // Many distinct unknown keys in the document: the repeat check stays fast.
  std::string many_keys = "{";
  for (int i = 0; i < 200'000; ++i) many_keys += "\"k" + std::to_string(i) + "\": 0,";
  many_keys += "\"last\": 0}";
  EXPECT_TRUE(config_from_json(many_keys).has_value());
  EXPECT_FALSE(config_from_json(many_keys.substr(0, many_keys.size() - 1) + ", \"k7\": 1}"));

  for (const char* bytes : {"\xFF", "{\xFE}", "\xC0\xAF", "{\"\xF5\": 1}", "[\x80]"}) {
    EXPECT_FALSE(config_from_json(bytes)) << bytes;
  }

  // A generous bound: this is a guard against quadratic work, not a benchmark.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tavrin
