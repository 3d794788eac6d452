/*
 * Draws the clicker settings tab in test frames and checks it from both sides: values written into
 * the config must appear in the drawn items and texts, and clicks, drags and typing must come back
 * as config, tab or engine changes. The tests share one rhythm, which is to change the state, draw
 * at least one frame, then look at what that frame drew. Item ids starting with ## find controls
 * that have no visible label. The watcher's part in a pick is played by the tests themselves,
 * which reset the engine's pick_target by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "ui/tab_fixture.h"

namespace tavrin::test {
namespace {

class ClickerTab : public TabFixture {
 protected:
  // The lambda reads the fixture's members each time it draws, so a test may change config, tab or
  // engine between frames and see the result in the next one without setting anything up again.
  void SetUp() override { draw([this] { clicker_tab(config, tab, *engine, ui.fonts()); }); }
};

TEST_F(ClickerTab, RateReadOutFollowsTheInterval) {
  struct Case {
    std::uint64_t hours, mins, secs, ms;
    const char* shown;
  };
  // The rate is 1000 divided by the whole interval in milliseconds, to one decimal. 3 ms gives
  // 333.3 and 2 s gives 0.5, while 23:59:59.999 is 86,399,999 ms, about 0.00001 per second, and so
  // reads 0.0.
  const Case cases[] = {
      {0, 0, 0, 0, "≈ 1000.0 per second"},   // an interval of 0 counts as 1 ms
      {0, 0, 0, 100, "≈ 10.0 per second"},
      {0, 0, 0, 3, "≈ 333.3 per second"},
      {23, 59, 59, 999, "≈ 0.0 per second"},
      {0, 0, 2, 0, "≈ 0.5 per second"},
  };
  for (const Case& c : cases) {
    config.hours = c.hours;
    config.mins = c.mins;
    config.secs = c.secs;
    config.ms = c.ms;
    ui.frame();
    EXPECT_NE(ui.find_text(c.shown), nullptr) << c.shown << "\n" << ui.dump();
  }
}

TEST_F(ClickerTab, ValuesOutsideTheRangeAreShownUntilEdited) {
  // As a hand-edited file may hold them.
  config.hours = 99;
  config.hold_ms = 900'000;
  config.jitter_px = 500;
  config.target = Target::Fixed;
  // Several frames without input, because a field that clamped its value merely by being drawn
  // would already have changed the config here.
  ui.frames(3);
  EXPECT_EQ(config.hours, 99u);
  EXPECT_EQ(config.hold_ms, 900'000u);
  EXPECT_EQ(config.jitter_px, 500u);
  EXPECT_NE(ui.find_text("900000 ms"), nullptr) << ui.dump();

  // Dragging further up keeps the value; dragging down brings it into range.
  const UiItem* hours = ui.find_str_id("##h");
  ASSERT_NE(hours, nullptr);
  drag(*hours, 40.0f);
  EXPECT_EQ(config.hours, 99u);
  drag(*ui.find_str_id("##h"), -30.0f);
  // Only the upper end is checked, so the test does not depend on how many units a pixel of
  // dragging is worth.
  EXPECT_LE(config.hours, 23u);

  // Typed values are clamped to the range.
  type_into_field("##ms", "5000");
  EXPECT_EQ(config.ms, 999u);
  type_into_field("##repeat_secs", "0");  // disabled while repeat is Forever
  // 60 is the untouched default. Had the field taken the typed 0, it would hold its minimum of 1
  // instead.
  EXPECT_EQ(config.repeat_secs, 60u);
}

// Every numeric field of the tab: a number typed beyond either end of the range
// stops at that end; "-5" never wraps round to the maximum.
TEST_F(ClickerTab, TypedNumbersBeyondTheRangeStopAtItsEnds) {
  // The fixed_x and fixed_y fields are drawn only for this target, so without it their table rows
  // would find no field to type into.
  config.target = Target::Fixed;
  // The coordinates have no narrower range than their 32-bit type: a huge number stops at
  // 2147483647, and -5 is a valid position that stays as typed.
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  struct Field {
    const char* str_id;
    RepeatMode repeat;  // the mode that enables the field
    std::function<std::int64_t()> value;
    std::int64_t after_huge, after_minus_five;
  };
  // Returns a reader bound to the config member itself, not to a copy, so value() sees what typing
  // has just changed. The cast to a signed 64-bit type lets one table hold unsigned settings and
  // negative coordinates alike.
  const auto of = [](const auto& field) { return [&field] { return static_cast<std::int64_t>(field); }; };
  const Field fields[] = {
      {"##h", RepeatMode::Forever, of(config.hours), 23, 0},
      {"##min", RepeatMode::Forever, of(config.mins), 59, 0},
      {"##s", RepeatMode::Forever, of(config.secs), 59, 0},
      {"##ms", RepeatMode::Forever, of(config.ms), 999, 0},
      {"##random_ms", RepeatMode::Forever, of(config.random_ms), 60'000, 0},
      {"##hold_ms", RepeatMode::Forever, of(config.hold_ms), 600'000, 0},
      {"##fixed_x", RepeatMode::Forever, of(config.fixed_x), kI32Max, -5},
      {"##fixed_y", RepeatMode::Forever, of(config.fixed_y), kI32Max, -5},
      {"##jitter_px", RepeatMode::Forever, of(config.jitter_px), 200, 0},
      {"##repeat_times", RepeatMode::Times, of(config.repeat_times), 10'000'000, 1},
      {"##repeat_secs", RepeatMode::Duration, of(config.repeat_secs), 86'400, 1},
      {"##start_delay_s", RepeatMode::Forever, of(config.start_delay_s), 60, 0},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.str_id);
    config.repeat = field.repeat;
    // A frame has to pass between setting the repeat mode and typing, since the repeat fields take
    // no input until they have been drawn enabled.
    ui.frame();
    // This number does not fit in 32 bits, so it also covers a value that would be cut short if it
    // were narrowed before being clamped.
    type_into_field(field.str_id, "99999999999");
    EXPECT_EQ(field.value(), field.after_huge);
    type_into_field(field.str_id, "-5");
    EXPECT_EQ(field.value(), field.after_minus_five);
  }
}

// Text that is no number leaves the value the field had when typing began,
// even one outside the range; so does Escape after a number.
TEST_F(ClickerTab, TypedTextThatIsNoNumberKeepsTheValue) {
  config.hold_ms = 250;
  ui.frame();
  type_into_field("##hold_ms", "abc");
  EXPECT_EQ(config.hold_ms, 250u);
  // The text counts as a whole: the leading 1 is not taken on its own, whereas a plus sign and the
  // field's unit are accepted below.
  type_into_field("##hold_ms", "1x");
  EXPECT_EQ(config.hold_ms, 250u);
  type_into_field("##hold_ms", "+300 ms");
  EXPECT_EQ(config.hold_ms, 300u);

  config.hold_ms = 900'000;  // as a hand-edited file may hold it
  ui.frame();
  type_into_field("##hold_ms", "abc");
  // The old value comes back unclamped. Had it been put through the range on the way, it would be
  // 600000.
  EXPECT_EQ(config.hold_ms, 900'000u);

  config.hold_ms = 7;
  ui.frame();
  // Ctrl and a click turn a drag field into a text field. The key must be down before the click
  // arrives and up again before typing, because ImGui does not take characters as text while Ctrl
  // is held. The steps are written out here so that the config can be read between keystrokes.
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  ui.settle();
  ui.click_str_id("##hold_ms");
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
  ui.type_text("4");
  EXPECT_EQ(config.hold_ms, 4u);  // applied as it is typed
  ui.press_key(ImGuiKey_Backspace);
  EXPECT_EQ(config.hold_ms, 7u);  // an emptied field: the value from before
  ui.type_text("5");
  EXPECT_EQ(config.hold_ms, 5u);
  ui.press_key(ImGuiKey_Escape);
  // Escape goes back to 7, the value from before the edit began, although 4 and 5 had both been
  // applied meanwhile.
  EXPECT_EQ(config.hold_ms, 7u);
}

TEST_F(ClickerTab, SwitchingTheActionSwapsRowsInTheSameFrame) {
  ui.frame();
  ASSERT_NE(ui.find_text("Click position"), nullptr);
  ASSERT_NE(ui.find_str_id("##btn"), nullptr);

  // The click and the checks share one frame, so a row still drawn for the old action would be
  // caught. A plain click followed by further frames would hide it.
  click_in_one_frame(ui.find("Key press")->centre());
  EXPECT_EQ(config.action, Action::Key);
  EXPECT_EQ(ui.find_text("Click position"), nullptr) << ui.dump();
  EXPECT_EQ(ui.find_str_id("##btn"), nullptr);
  EXPECT_EQ(ui.find_str_id("##kind"), nullptr);
  EXPECT_NE(ui.find_str_id("##key"), nullptr);
  EXPECT_NE(ui.find_text("Space"), nullptr);

  // Set while the mouse rows are hidden: when they return they must show the config's present
  // values, not the ones they last displayed.
  config.button = MouseButton::Right;
  config.kind = ClickKind::Triple;
  click_in_one_frame(ui.find("Mouse click")->centre());
  EXPECT_EQ(config.action, Action::Mouse);
  EXPECT_NE(ui.find_text("Click position"), nullptr);
  EXPECT_EQ(ui.find_str_id("##key"), nullptr);
  EXPECT_NE(ui.find_text("Right button"), nullptr);
  EXPECT_NE(ui.find_text("Triple click"), nullptr);
}

TEST_F(ClickerTab, ButtonChooserListsLeftRightMiddle) {
  ui.frame();
  EXPECT_NE(ui.find_text("Left button"), nullptr);
  EXPECT_NE(ui.find_text("Single click"), nullptr);
  open_chooser("##btn");
  EXPECT_TRUE(entry_above("Left button", "Right button"));
  EXPECT_TRUE(entry_above("Right button", "Middle button"));
  ui.click("Middle button");
  EXPECT_EQ(config.button, MouseButton::Middle);
  EXPECT_NE(ui.find_text("Middle button"), nullptr);

  open_chooser("##kind");
  EXPECT_TRUE(entry_above("Single click", "Double click"));
  EXPECT_TRUE(entry_above("Double click", "Triple click"));
  ui.click("Double click");
  EXPECT_EQ(config.kind, ClickKind::Double);
}

TEST_F(ClickerTab, KeyChooserKeepsAnUnlistedKeyUntilAnEntryIsChosen) {
  config.action = Action::Key;
  config.key = "Numpad7";  // a name the key action does not offer
  ui.frame();
  EXPECT_NE(ui.find_text("Numpad7"), nullptr);
  open_chooser("##key");
  ASSERT_NE(ui.find("Enter"), nullptr);
  EXPECT_TRUE(entry_above("Space", "Enter"));
  // Opening the list must not replace a key it does not contain with one of its own entries; only
  // the click below may change it.
  EXPECT_EQ(config.key, "Numpad7");
  ui.click("Enter");
  EXPECT_EQ(config.key, "Enter");
}

TEST_F(ClickerTab, RepeatFieldsAreGreyedWithTheirValuesUntilTheirRadioIsChosen) {
  ui.frame();
  const UiItem* times = ui.find_str_id("##repeat_times");
  const UiItem* secs = ui.find_str_id("##repeat_secs");
  ASSERT_NE(times, nullptr);
  ASSERT_NE(secs, nullptr);
  EXPECT_TRUE(times->disabled);
  EXPECT_TRUE(secs->disabled);
  EXPECT_NE(ui.find_text("100 times"), nullptr) << ui.dump();
  EXPECT_NE(ui.find_text("60 s"), nullptr);

  // ##times and ##duration are the radio buttons, ##repeat_times and ##repeat_secs the fields they
  // enable. A field drawn after its own radio button is usable in the very frame of the click.
  click_in_one_frame(ui.find_str_id("##times")->centre());
  EXPECT_EQ(config.repeat, RepeatMode::Times);
  EXPECT_FALSE(ui.find_str_id("##repeat_times")->disabled);
  EXPECT_TRUE(ui.find_str_id("##repeat_secs")->disabled);

  // The times field was drawn before this radio button, so it greys out from
  // the next frame on.
  click_in_one_frame(ui.find_str_id("##duration")->centre());
  EXPECT_EQ(config.repeat, RepeatMode::Duration);
  EXPECT_FALSE(ui.find_str_id("##repeat_secs")->disabled);
  ui.frame();
  EXPECT_TRUE(ui.find_str_id("##repeat_times")->disabled);
}

TEST_F(ClickerTab, PositionRowsFollowTheTarget) {
  // One step gives the sequence row a count to show; the text reads "1 steps", with no singular
  // form.
  config.steps = {Step{1, 2, MouseButton::Left, ClickKind::Single, 0}};
  struct Case {
    Target target;
    bool fixed_row, offset_row, sequence_row;
  };
  const Case cases[] = {
      {Target::Cursor, false, false, false},
      {Target::Fixed, true, true, false},
      {Target::Sequence, false, true, true},
  };
  for (const Case& c : cases) {
    config.target = c.target;
    ui.frame();
    SCOPED_TRACE(static_cast<int>(c.target));
    EXPECT_EQ(ui.find_str_id("##fixed_x") != nullptr, c.fixed_row);
    EXPECT_EQ(ui.find("Pick location") != nullptr, c.fixed_row);
    EXPECT_EQ(ui.find_str_id("##jitter_px") != nullptr, c.offset_row);
    EXPECT_EQ(ui.find("Edit sequence") != nullptr, c.sequence_row);
    EXPECT_EQ(ui.find_text("1 steps") != nullptr, c.sequence_row);
  }

  // Relies on the last case of the table having left the target at Sequence, the only one that
  // draws this button.
  ui.click("Edit sequence");
  EXPECT_EQ(tab, Tab::Sequence);
}

TEST_F(ClickerTab, PickButtonReadsClickOnScreenWhileAFixedPointPickIsPending) {
  config.target = Target::Fixed;
  // All picks share this one engine field, so the button has to compare it with its own kind of
  // pick. One pending for a sequence step must leave the label alone.
  engine->pick_target = kPickSequenceStep;  // armed from the Sequence tab
  ui.frame();
  EXPECT_NE(ui.find("Pick location"), nullptr);

  engine->pick_target = kPickNone;
  ui.click("Pick location");
  EXPECT_EQ(engine->pick_target.load(), kPickFixedPoint);
  EXPECT_EQ(engine->status.get(), "Click anywhere on the screen to pick a location");
  ui.frames(3);
  EXPECT_EQ(ui.find("Pick location"), nullptr);
  EXPECT_NE(ui.find("Click on screen…"), nullptr);

  // The watcher took the point.
  engine->pick_target = kPickNone;
  ui.frame();
  EXPECT_NE(ui.find("Pick location"), nullptr);
}

TEST_F(ClickerTab, EverySectionIsACardInOrder) {
  ui.frame();
  const char* titles[] = {"Click interval", "Action", "Click position", "Repeat", "Send to"};
  // Starts above the window's top edge, so the first title passes and each later one must lie
  // strictly below the one before it.
  float previous_y = -1.0f;
  for (const char* title : titles) {
    const UiText* text = ui.find_text(title);
    ASSERT_NE(text, nullptr) << title;
    EXPECT_GT(text->pos.y, previous_y) << title;
    EXPECT_EQ(text->font, ui.fonts().strong) << title;
    EXPECT_EQ(text->colour, IM_COL32(234, 108, 32, 255)) << title;
    previous_y = text->pos.y;
  }
}

TEST_F(ClickerTab, SendToShowsWhereARunGoesForBothActionsAndPicksOrDropsAWindow) {
  for (const Action action : {Action::Mouse, Action::Key}) {
    config.action = action;
    ui.frame();
    EXPECT_NE(ui.find_text("Send to"), nullptr) << ui.dump();
    EXPECT_NE(ui.find_text("The whole screen"), nullptr) << ui.dump();
    EXPECT_EQ(ui.find("Whole screen"), nullptr) << "nothing to go back from";
  }

  // The loop leaves the action at Key, so the pick and the return to the whole screen are tried
  // with the key action.
  ui.click("Pick window");
  EXPECT_EQ(engine->pick_target.load(), kPickWindow);
  EXPECT_EQ(engine->status.get(), "Click the window to send to");
  ui.frames(3);
  EXPECT_NE(ui.find("Click a window…"), nullptr) << ui.dump();

  // The watcher took the window; the Application put it into the settings.
  engine->pick_target = kPickNone;
  config.window = ChosenWindow{"Untitled - Notepad", "Notepad", "notepad.exe"};
  ui.frames(2);
  // The label joins the first and last of the three strings; the middle one is not shown.
  EXPECT_NE(ui.find_text("Untitled - Notepad · notepad.exe"), nullptr) << ui.dump();
  // This button is there only while a window is chosen, and pressing it empties the optional
  // rather than storing a blank window.
  ui.click("Whole screen");
  EXPECT_FALSE(config.window.has_value());
  ui.frames(2);
  EXPECT_NE(ui.find_text("The whole screen"), nullptr) << ui.dump();
}

}  // namespace
}  // namespace tavrin::test
