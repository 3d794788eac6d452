#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "engine/key_names.h"
#include "ui/chrome.h"
#include "ui/tab_fixture.h"
#include "ui/theme.h"
#include "test_support.h"

namespace tavrin::test {
namespace {

class HotkeyEditor : public TabFixture {
 protected:
  void SetUp() override {
    draw([this] {
      hotkey_editor("t", HotkeyField::Kind::Toggle, config, capture, *engine, ui.fonts());
      hotkey_editor("r", HotkeyField::Kind::Record, config, capture, *engine, ui.fonts());
    });
  }

  HotkeyCapture capture;

  // The chooser of one row: "##hk" under that row's identifier.
  const UiItem* key_chooser(const char* row_id) {
    const ImGuiID seed = ImHashStr(row_id, 0, ImGui::FindWindowByName("body")->ID);
    return ui.find_id(ImHashStr("##hk", 0, seed));
  }
};

TEST_F(HotkeyEditor, DefaultsShowNoModifierAndTheirKeys) {
  ui.frame();
  const auto ctrl = ui.find_all("Ctrl");
  ASSERT_EQ(ctrl.size(), 2u);
  for (const char* modifier : {"Ctrl", "Shift", "Alt"}) {
    for (const UiItem* box : ui.find_all(modifier)) EXPECT_FALSE(box->checked()) << modifier;
  }
  EXPECT_NE(ui.find_text("F6"), nullptr);
  EXPECT_NE(ui.find_text("F8"), nullptr);
}

TEST_F(HotkeyEditor, CtrlAndF9MakeCtrlF9InTheFirstRowOnly) {
  ui.frame();
  ui.click_id(ui.find_all("Ctrl")[0]->id);
  const UiItem* chooser = key_chooser("t");
  ASSERT_NE(chooser, nullptr);
  open_chooser(chooser->id);
  // One list open: each entry exists once.
  EXPECT_EQ(ui.find_all("F9").size(), 1u);
  ui.click("F9");
  EXPECT_EQ(hotkey_label(config.hotkey_toggle), "Ctrl+F9");
  EXPECT_EQ(config.hotkey_record, Config{}.hotkey_record);
  EXPECT_TRUE(ui.find_all("Ctrl")[0]->checked());
  EXPECT_FALSE(ui.find_all("Ctrl")[1]->checked());
}

TEST_F(HotkeyEditor, ChoosersOfTheTwoRowsAreDistinct) {
  ui.frame();
  ASSERT_NE(key_chooser("t"), nullptr);
  ASSERT_NE(key_chooser("r"), nullptr);
  EXPECT_NE(key_chooser("t")->id, key_chooser("r")->id);
  open_chooser(key_chooser("r")->id);
  ASSERT_EQ(ui.find_all("F5").size(), 1u);
  // The open list lies below the second row's chooser, not the first's.
  EXPECT_GT(ui.find("F5")->rect.Min.y, key_chooser("r")->rect.Min.y);
  ui.click("F5");
  EXPECT_EQ(config.hotkey_record.key, "F5");
  EXPECT_EQ(config.hotkey_toggle.key, "F6");
}

TEST_F(HotkeyEditor, KeyOutsideTheListIsShownUnchanged) {
  config.hotkey_toggle.key = "A";  // a valid key name the editor does not offer
  ui.frame();
  EXPECT_NE(exact_text("A"), nullptr);
  open_chooser(key_chooser("t")->id);
  EXPECT_EQ(ui.find_all("A").size(), 1u);  // the field that shows it, no entry of the list
  ui.click_at(ImVec2(600, 880));  // a click beside the list closes it
  ui.frame();
  EXPECT_EQ(config.hotkey_toggle.key, "A");
  EXPECT_EQ(ui.find("F1"), nullptr);  // closed
}

// The whole tab, through the Application.
class SettingsTab : public ::testing::Test {
 protected:
  void SetUp() override {
    h.app->tab = Tab::Settings;
    // Until the watcher is up the chrome shows a warning row above the tabs,
    // which moves the whole body down once it goes: wait for it first.
    ASSERT_TRUE(poll_until([&] { return h.app->engine->watcher_ready.load(); }));
    // A new table measures its columns in its first frame.
    h.frame();
    h.frame();
  }
  AppHarness h;
};

TEST_F(SettingsTab, SectionsInOrderThenTheVersionRow) {
  const char* rows[] = {"Hotkeys (work while other apps are focused)", "Start / stop",
                        "Record sequence", "Window", "Always on top", "Dark theme",
                        "Fail-safe: stop when the mouse hits the top-left corner", "Profiles",
                        "No saved profiles yet", "Reset all settings", "Tavrin v1.0.0",
                        "tavrin.app"};
  float previous_y = -1.0f;
  for (const char* row : rows) {
    const UiText* text = h.ui.find_text(row);
    ASSERT_NE(text, nullptr) << row << "\n" << h.ui.dump();
    EXPECT_GE(text->pos.y, previous_y) << row;
    previous_y = text->pos.y;
  }
  EXPECT_EQ(h.ui.find_text("tavrin.app")->colour, IM_COL32(234, 108, 32, 255));
  EXPECT_EQ(h.ui.find_text("Tavrin v1.0.0")->pos.y, h.ui.find_text("tavrin.app")->pos.y);
  EXPECT_NE(h.ui.find("tavrin.app"), nullptr);  // clickable
}

TEST_F(SettingsTab, EqualHotkeysAreNotedUnderThem) {
  constexpr std::string_view note =
      "Both hotkeys are the same: it starts and stops runs and ends a recording. "
      "Start a recording from the Sequence tab.";
  EXPECT_EQ(h.ui.find_text("Both hotkeys"), nullptr);

  // The first row's chooser comes first.
  h.ui.click_str_id("##hk");
  h.ui.frames(2);
  ASSERT_TRUE(h.ui.click("F8"));
  h.frame();
  ASSERT_EQ(h.app->config.hotkey_toggle, h.app->config.hotkey_record);
  std::string shown;  // wrapped: one run per line
  for (const UiText& run : h.ui.texts()) {
    if (run.colour != kRed) continue;
    if (!shown.empty()) shown += ' ';
    shown += run.text;
  }
  EXPECT_EQ(shown, note) << h.ui.dump();
  const UiText* first_line = h.ui.find_text("Both hotkeys");
  ASSERT_NE(first_line, nullptr);
  EXPECT_GT(first_line->pos.y, h.ui.find_text("Record sequence")->pos.y);
  EXPECT_LT(first_line->pos.y, h.ui.find_text("Window")->pos.y);

  h.ui.click_id(h.ui.find_all("Ctrl")[1]->id);  // the record row's Ctrl
  ASSERT_TRUE(h.ui.find_all("Ctrl")[1]->checked());
  EXPECT_EQ(h.ui.find_text("Both hotkeys"), nullptr);
}

TEST_F(SettingsTab, ReadyTextFollowsTheToggleHotkeyWhileItStands) {
  EXPECT_NE(h.ui.find_text("Ready — press F6 to start/stop"), nullptr) << h.ui.dump();
  h.ui.click_id(h.ui.find_all("Ctrl")[0]->id);  // the toggle row's Ctrl
  h.frame();
  EXPECT_EQ(h.app->engine->status.get(), "Ready — press Ctrl+F6 to start/stop");
  EXPECT_NE(h.ui.find_text("Ready — press Ctrl+F6 to start/stop"), nullptr) << h.ui.dump();

  // Any other status is left as it is.
  h.app->engine->set_status("Stopped — 3 clicks");
  h.ui.click_id(h.ui.find_all("Ctrl")[0]->id);
  h.frame();
  EXPECT_EQ(h.app->engine->status.get(), "Stopped — 3 clicks");
}

TEST_F(SettingsTab, WindowOptionsEditTheConfig) {
  h.ui.click("Always on top");
  h.ui.click("Dark theme");
  h.ui.click("Fail-safe: stop when the mouse hits the top-left corner");
  EXPECT_TRUE(h.app->config.always_on_top);
  EXPECT_FALSE(h.app->config.dark);
  EXPECT_FALSE(h.app->config.failsafe);
}

// At the smallest window every control ends inside its card's margin, a
// profile's row with its hotkey, Load and Delete included: the long check box
// label breaks onto another line and still ticks its box, and the key field
// shows "PageDown" whole.
TEST_F(SettingsTab, AtTheMinimumWidthEveryControlEndsInsideItsCard) {
  const char* const failsafe = "Fail-safe: stop when the mouse hits the top-left corner";
  h.app->config.hotkey_toggle = Hotkey{true, true, true, "PageDown"};
  h.app->config.hotkey_record = Hotkey{true, true, true, "PageDown"};
  h.app->profiles = {"Form filling"};
  h.app->config.profile_hotkeys["Form filling"] = Hotkey{true, true, false, "PageDown"};
  for (const float width : {540.0f, 420.0f}) {
    SCOPED_TRACE(width);
    ImGui::GetIO().DisplaySize = ImVec2(width, 460.0f);
    h.ui.frames(3);
    const UiItem* box = h.ui.find_str_id(std::string("###") + failsafe);
    ASSERT_NE(box, nullptr) << h.ui.dump();
    const ImGuiWindow* body = ImGui::FindWindowByName(box->window.c_str());
    ASSERT_NE(body, nullptr);
    const float inside = body->ContentRegionRect.Max.x - 10.0f;  // the card's margin
    const ImGuiID scrollbar = ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(body), ImGuiAxis_Y);
    for (const UiItem& i : h.ui.items()) {
      if (i.window == box->window && !i.is_window && i.id != scrollbar) {
        EXPECT_LE(i.rect.Max.x, inside + 0.5f) << "\"" << i.label << "\" from " << i.rect.Min.x << ", " << i.rect.Min.y;
      }
    }
    const UiItem* field = h.ui.find_str_id("###capture");
    ASSERT_NE(field, nullptr);
    const auto key = std::find_if(h.ui.texts().begin(), h.ui.texts().end(), [&](const UiText& t) {
      return t.text == "PageDown" && field->rect.Contains(t.pos);
    });
    ASSERT_NE(key, h.ui.texts().end()) << h.ui.dump();
    const float key_right = key->pos.x + key->font->CalcTextSizeA(key->font->FontSize, FLT_MAX, 0, "PageDown").x;
    EXPECT_LE(key_right, field->rect.Max.x);

    const bool was = h.app->config.failsafe;
    h.ui.click_at(ImVec2(box->rect.Max.x - 4.0f, box->rect.Max.y - 4.0f));  // on the label's last line
    EXPECT_NE(h.app->config.failsafe, was);
  }
  EXPECT_NE(h.ui.find_text("Fail-safe: stop when"), nullptr);
  EXPECT_EQ(h.ui.find_text(failsafe), nullptr) << "not broken at 420 points";
}

}  // namespace
}  // namespace tavrin::test
