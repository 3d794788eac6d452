#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ui/tab_fixture.h"

namespace tavrin::test {
namespace {

Step step(std::int32_t x) { return Step{x, x + 1, MouseButton::Left, ClickKind::Single, 0}; }

std::vector<std::int32_t> xs(const std::vector<Step>& steps) {
  std::vector<std::int32_t> out;
  for (const Step& s : steps) out.push_back(s.x);
  return out;
}

class SequenceTab : public TabFixture {
 protected:
  void SetUp() override { draw([this] { sequence_tab(config, *engine, ui.fonts(), capture); }); }
  HotkeyCapture capture;

  // The list's area fits itself to the rows of the previous frame, so a changed
  // list shows in full from the second frame on.
  void show() { ui.frames(2); }

  // The "#" column as drawn, top to bottom.
  std::vector<std::string> numbers() {
    std::vector<std::string> out;
    for (const char* n : {"1", "2", "3", "4"}) {
      for (const UiText& text : ui.texts()) {
        if (text.text == n && text.font == ui.fonts().body) {
          out.push_back(n);
          break;
        }
      }
    }
    return out;
  }
};

TEST_F(SequenceTab, EmptyListShowsHeaderAndButtonsOnly) {
  show();
  for (const char* header : {"#", "X", "Y", "Button", "Type", "Delay after"}) {
    const UiText* text = ui.find_text(header);
    ASSERT_NE(text, nullptr) << header;
    EXPECT_EQ(text->font, ui.fonts().strong) << header;
  }
  EXPECT_NE(ui.find("Record clicks"), nullptr);
  EXPECT_NE(ui.find("Add point (pick)"), nullptr);
  EXPECT_NE(ui.find("Clear"), nullptr);
  EXPECT_EQ(ui.find("Use sequence"), nullptr);
  EXPECT_TRUE(ui.find_all("Up").empty());
  EXPECT_NE(ui.find_text("Record your own clicks with F8"), nullptr)
      << ui.dump();
}

// With no step yet the headers stand where they stand over steps, instead of
// running together.
TEST_F(SequenceTab, HeadersKeepTheirPlacesWithoutSteps) {
  const auto header_lefts = [&] {
    std::vector<float> lefts;
    for (const std::string header : {"#", "X", "Y", "Button", "Type", "Delay after"}) {
      float left = -1.0f;
      for (const UiText& text : ui.texts()) {
        // A narrow "#" column, with no step numbers under it, reads as "# Step".
        const bool named = text.text == header || text.text.starts_with(header + " ");
        if (named && text.font == ui.fonts().strong) left = text.pos.x;
      }
      lefts.push_back(left);
    }
    return lefts;
  };
  show();
  const std::vector<float> empty = header_lefts();
  config.steps = {step(10), step(-300)};
  show();
  const std::vector<float> lefts = header_lefts();
  EXPECT_EQ(lefts, empty) << ui.dump();
  EXPECT_GT(lefts.front(), -1.0f);

  // ...and those places are the steps' own: no column is wider than its cells
  // need, so each cell ends one cell gap before the next column.
  const char* cells[] = {"##x", "##y", "##b", "##k", "##delay_ms"};
  const UiItem* up = ui.find("Up");
  ASSERT_NE(up, nullptr);
  std::vector<float> gaps;
  for (std::size_t c = 0; c < std::size(cells); ++c) {
    const UiItem* cell = ui.find_str_id(cells[c]);
    ASSERT_NE(cell, nullptr) << cells[c];
    const float next_left = c + 2 < lefts.size() ? lefts[c + 2] : up->rect.Min.x;
    gaps.push_back(next_left - cell->rect.Max.x);
  }
  for (const float gap : gaps) EXPECT_NEAR(gap, gaps.front(), 0.5f) << ui.dump();
  EXPECT_GT(gaps.front(), 0.0f);
}

TEST_F(SequenceTab, UseSequenceShowsOnlyForStepsNotYetUsed) {
  config.steps = {step(10)};
  config.action = Action::Key;
  show();
  ui.click("Use sequence");
  EXPECT_EQ(config.target, Target::Sequence);
  EXPECT_EQ(config.action, Action::Mouse);
  ui.frame();
  EXPECT_EQ(ui.find("Use sequence"), nullptr);
}

TEST_F(SequenceTab, UpAndDownAreDisabledAtTheEnds) {
  struct Case {
    int count;
    std::vector<bool> up_disabled, down_disabled;
  };
  const Case cases[] = {
      {1, {true}, {true}},
      {3, {true, false, false}, {false, false, true}},
  };
  for (const Case& c : cases) {
    config.steps.clear();
    for (int i = 0; i < c.count; ++i) config.steps.push_back(step(i * 100));
    show();
    const auto ups = ui.find_all("Up");
    const auto downs = ui.find_all("Down");
    const auto dels = ui.find_all("Del");
    ASSERT_EQ(ups.size(), c.up_disabled.size());
    ASSERT_EQ(downs.size(), c.down_disabled.size());
    ASSERT_EQ(dels.size(), c.up_disabled.size());
    for (std::size_t i = 0; i < ups.size(); ++i) {
      EXPECT_EQ(ups[i]->disabled, c.up_disabled[i]) << c.count << " steps, row " << i;
      EXPECT_EQ(downs[i]->disabled, c.down_disabled[i]) << c.count << " steps, row " << i;
      EXPECT_FALSE(dels[i]->disabled);
    }
  }
}

TEST_F(SequenceTab, MoveAndDeleteApplyAfterTheGridAndRenumber) {
  config.steps = {step(100), step(200), step(300)};
  show();
  ui.click_id(ui.find_all("Down")[1]->id);
  show();
  EXPECT_EQ(xs(config.steps), (std::vector<std::int32_t>{100, 300, 200}));
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2", "3"}));

  ui.click_id(ui.find_all("Up")[1]->id);
  EXPECT_EQ(xs(config.steps), (std::vector<std::int32_t>{300, 100, 200}));

  ui.click_id(ui.find_all("Del")[0]->id);
  show();
  EXPECT_EQ(xs(config.steps), (std::vector<std::int32_t>{100, 200}));
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ui.find_all("Del").size(), 2u);
}

// The grid's numeric fields: a number typed beyond either end of the range
// stops at that end.
TEST_F(SequenceTab, TypedNumbersBeyondTheRangeStopAtItsEnds) {
  config.steps = {step(5)};
  show();
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  const Step& s = config.steps[0];
  struct Case {
    const char* str_id;
    const char* text;
    std::function<std::int64_t()> value;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"##x", "99999999999", [&] { return s.x; }, kI32Max},
      {"##x", "-99999999999", [&] { return s.x; }, kI32Min},
      {"##y", "-5", [&] { return s.y; }, -5},
      {"##delay_ms", "1e9", [&] { return static_cast<std::int64_t>(s.delay_ms); }, 3'600'000},
      {"##delay_ms", "-5", [&] { return static_cast<std::int64_t>(s.delay_ms); }, 0},
  };
  for (const Case& c : cases) {
    type_into_field(c.str_id, c.text);
    EXPECT_EQ(c.value(), c.expected) << c.str_id << " " << c.text;
  }
}

TEST_F(SequenceTab, GridEditsStepsInPlace) {
  config.steps = {step(5), step(6)};
  show();
  // Every row's choosers share their strings; the row's position tells them apart.
  const auto choosers = [&](const char* str_id) {
    std::vector<const UiItem*> out;
    for (const UiItem& item : ui.items()) {
      if (ImHashStr(str_id, 0, item.seed) == item.id) out.push_back(&item);
    }
    return out;
  };
  ASSERT_EQ(choosers("##b").size(), 2u);
  open_chooser(choosers("##b")[1]->id);
  ui.click("Right");
  ASSERT_EQ(choosers("##k").size(), 2u);
  open_chooser(choosers("##k")[1]->id);
  ui.click("Triple");
  EXPECT_EQ(config.steps[1].button, MouseButton::Right);
  EXPECT_EQ(config.steps[1].kind, ClickKind::Triple);
  EXPECT_EQ(config.steps[0], step(5));
}

// A row becomes a key step or a scroll step from its first column, keeping
// its point and delay; a key step's key may be set by pressing it, and a key
// that no step can press is refused.
TEST_F(SequenceTab, ARowTurnsIntoAKeyOrAScrollStepAndTakesAPressedKey) {
  config.steps = {step(5), step(6)};
  config.steps[1].delay_ms = 250;
  show();
  open_chooser(ui.find_all_str_id("##a")[1]->id);
  ui.click("Key");
  show();
  EXPECT_EQ(config.steps[1].action, Action::Key);
  EXPECT_EQ(config.steps[1].key, "Space");
  EXPECT_EQ(config.steps[1].delay_ms, 250u);

  ui.click("Set key");
  const std::uint64_t token = engine->capture_target.load();
  ASSERT_NE(token, kCaptureNone);
  engine->capture_target.store(kCaptureNone);
  engine->captured.set(CaptureResult{token, Hotkey{false, false, false, "F13"}});
  show();
  capture.apply(*engine, config);
  EXPECT_EQ(config.steps[1].key, "Space");
  EXPECT_EQ(engine->status.get(), "F13 cannot be pressed by a step — choose a key from the list");
  const std::uint64_t again = engine->capture_target.load();
  ASSERT_NE(again, kCaptureNone) << "the field waits on";
  engine->capture_target.store(kCaptureNone);
  engine->captured.set(CaptureResult{again, Hotkey{true, false, false, "Key5"}});
  capture.apply(*engine, config);
  EXPECT_EQ(config.steps[1].key, "5") << "the key action's name, without the modifier";

  open_chooser(ui.find_all_str_id("##a")[0]->id);
  ui.click("Scroll");
  show();
  EXPECT_EQ(config.steps[0].action, Action::Scroll);
  EXPECT_EQ(config.steps[0].notches, -1);
  EXPECT_EQ(config.steps[0].x, 5);
  EXPECT_NE(exact_text("1 notch"), nullptr) << ui.dump();

  // The direction keeps the count, the count the direction.
  type_into_field("##notches", "3");
  show();
  EXPECT_EQ(config.steps[0].notches, -3);
  EXPECT_NE(exact_text("3 notches"), nullptr) << ui.dump();
  open_chooser("##dir");
  ui.click("Up");
  show();
  EXPECT_EQ(config.steps[0].notches, 3);
}

TEST_F(SequenceTab, ClearEmptiesTheListAndKeepsTheTarget) {
  config.steps = {step(1), step(2)};
  config.target = Target::Sequence;
  show();
  ui.click("Clear");
  EXPECT_TRUE(config.steps.empty());
  EXPECT_EQ(config.target, Target::Sequence);
  EXPECT_TRUE(ui.find_all("Del").empty());
}

TEST_F(SequenceTab, RecordingShowsStopAndTheRedCounter) {
  show();
  ui.click("Record clicks");
  ASSERT_TRUE(engine->recording.load());
  // The watcher captured a double click as one step, then a single click.
  engine->recorded_steps.set({Step{5, 5, MouseButton::Left, ClickKind::Double, 120},
                              Step{9, 9, MouseButton::Left, ClickKind::Single, 0}});
  show();
  EXPECT_EQ(ui.find("Record clicks"), nullptr);
  const UiText* counter = ui.find_text("REC — 2 steps captured");
  ASSERT_NE(counter, nullptr) << ui.dump();
  EXPECT_EQ(counter->colour, IM_COL32(200, 52, 40, 255));

  ui.click("Stop recording");
  EXPECT_FALSE(engine->recording.load());
  EXPECT_EQ(engine->status.get(), "Recorded 2 steps");
  ui.frame();
  EXPECT_EQ(ui.find_text("REC"), nullptr);
  EXPECT_NE(ui.find("Record clicks"), nullptr);
}

TEST_F(SequenceTab, AddPointArmsASequencePickAndIntroFollowsTheHotkey) {
  config.hotkey_record = Hotkey{true, false, false, "F9"};
  show();
  EXPECT_NE(ui.find_text("Record your own clicks with Ctrl+F9 or"), nullptr) << ui.dump();
  ui.click("Add point (pick)");
  EXPECT_EQ(engine->pick_target.load(), kPickSequenceStep);
  show();
  EXPECT_NE(ui.find("Click on screen…"), nullptr);
}

TEST_F(SequenceTab, IntroNamesTheButtonWhenBothHotkeysAreTheSame) {
  config.hotkey_toggle = Hotkey{true, false, false, "F9"};
  config.hotkey_record = config.hotkey_toggle;
  show();
  EXPECT_NE(ui.find_text("Record your own clicks with the Record clicks button"), nullptr)
      << ui.dump();
  EXPECT_EQ(ui.find_text("Ctrl+F9"), nullptr);
}

// At the window's default width a row of each kind shows whole, its Del
// button included, with no scrolling sideways: a key's hold and a scroll's
// notches take no more room than a click's cells.
TEST_F(SequenceTab, ARowOfEachKindFitsTheDefaultWidth) {
  Step click = step(1280);
  Step key = step(0);
  key.action = Action::Key;
  key.key = "Enter";
  Step scroll = step(655);
  scroll.action = Action::Scroll;
  scroll.notches = -3;
  config.steps = {click, key, scroll};
  config.steps[0].delay_ms = 1000;
  ImGui::GetIO().DisplaySize = ImVec2(540.0f, 640.0f);  // the window's default size
  show();
  const auto dels = ui.find_all("Del");
  ASSERT_EQ(dels.size(), 3u) << ui.dump();
  const float right = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
  for (const UiItem* del : dels) EXPECT_LE(del->rect.Max.x, right);
}

TEST_F(SequenceTab, LongListScrollsInsideItsOwnArea) {
  for (int i = 0; i < 60; ++i) config.steps.push_back(step(i));
  show();
  // Rows below the area are clipped away: they report no label.
  const auto dels = ui.find_all("Del");
  ASSERT_FALSE(dels.empty());
  EXPECT_LT(dels.size(), 60u);
  EXPECT_NE(dels.front()->window, "body");  // in the scroll area, not the tab body
  const ImGuiWindow* area = ImGui::FindWindowByName(dels.front()->window.c_str());
  ASSERT_NE(area, nullptr);
  // It ends 10 points above the bottom of the free height.
  EXPECT_NEAR(area->Pos.y + area->Size.y, ImGui::GetIO().DisplaySize.y - 10.0f - 8.0f, 1.0f);
  // The buttons above the list stay in view.
  EXPECT_TRUE(ui.find("Clear")->visible);
}

}  // namespace
}  // namespace tavrin::test
