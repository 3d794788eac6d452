#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/tab_fixture.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "settings/unicode.h"

namespace tavrin::test {
namespace {

constexpr ImU32 kAccent = IM_COL32(234, 108, 32, 255);

// Whether the last frame drew anything of exactly `colour` within `rect`. Unlike
// UiHarness::filled_with it counts lines too, which ImGui draws with a texture.
// Nothing in these frames draws text in that colour.
bool drawn_in(const ImRect& rect, ImU32 colour) {
  const ImDrawData* data = ImGui::GetDrawData();
  ImRect area = rect;
  area.Expand(1.0f);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == colour && area.Contains(v.pos)) return true;
    }
  }
  return false;
}

class Widgets : public TabFixture {
 protected:
  void SetUp() override {
    apply_theme(false);  // dark text, so that the white of a selection stands out
    draw([this] {
      button("Button");
      checkbox("Check", ticked);
      radio("Radio", false);
      number_field("##number", number, 0, 100, 0.25f, "%llu ms");
      chooser("##chooser", entries[chosen].data(), entries, static_cast<int>(chosen));
      text_field_with_hint("##text", "Hint", text, 120.0f);
    });
  }

  bool ticked = false;
  std::uint64_t number = 5;
  std::string text;
  std::array<std::string_view, 3> entries = {"One", "Two", "Three"};
  std::size_t chosen = 1;
};

// Every interactive widget takes the accent outline while the pointer is on it,
// and only then.
TEST_F(Widgets, HoveredWidgetsAreOutlinedInTheAccent) {
  ui.frame();
  const char* const str_ids[] = {"Button", "Check", "Radio", "##number", "##chooser", "##text"};
  for (const char* str_id : str_ids) {
    SCOPED_TRACE(str_id);
    const UiItem* item = ui.find_str_id(str_id);
    ASSERT_NE(item, nullptr);
    const ImRect rect = item->rect;
    ui.move_mouse(ImVec2(600, 880));  // on nothing
    EXPECT_FALSE(drawn_in(rect, kAccent));
    ui.move_mouse(rect.GetCenter());
    EXPECT_TRUE(drawn_in(rect, kAccent));
  }
}

// A single click on a number field opens it for typing, with its text selected;
// Enter, keypad Enter and Tab end the typing with the typed value kept. A drag
// still drags.
TEST_F(Widgets, ASingleClickOnANumberFieldOpensItForTyping) {
  ui.frame();
  const ImGuiID field = ui.find_str_id("##number")->id;
  for (const ImGuiKey commit : {ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Tab}) {
    SCOPED_TRACE(ImGui::GetKeyName(commit));
    number = 5;
    ui.click_str_id("##number");
    ASSERT_TRUE(ImGui::TempInputIsActive(field));
    ui.type_text("42");
    ui.press_key(commit);
    EXPECT_EQ(number, 42u);
    EXPECT_FALSE(ImGui::TempInputIsActive(field));
    ui.press_key(ImGuiKey_Escape);  // lets go of what Tab moved to
  }

  number = 5;
  drag(*ui.find_str_id("##number"), 40.0f);  // 0.25 per point
  EXPECT_EQ(number, 15u);
  EXPECT_FALSE(ImGui::TempInputIsActive(field));
}

// Tab and Shift+Tab move through every control in drawing order, the focus is
// drawn around the control, and Space and Enter work the focused one.
TEST_F(Widgets, KeyboardReachesAndWorksEveryControl) {
  int pressed = 0;
  int radio_clicks = 0;
  draw([&] {
    if (button("Button")) ++pressed;
    checkbox("Check", ticked);
    if (radio("Radio", false)) ++radio_clicks;
    number_field("##number", number, 0, 100, 0.25f, "%llu ms");
    chooser("##chooser", entries[chosen].data(), entries, static_cast<int>(chosen));
    text_field_with_hint("##text", "Hint", text, 120.0f);
  });
  ui.frame();
  const char* const order[] = {"Button", "Check", "Radio", "##number", "##chooser", "##text"};
  const auto focused = [&] { return ui.context()->NavId; };
  for (const char* str_id : order) {
    SCOPED_TRACE(str_id);
    ui.press_key(ImGuiKey_Tab);
    const UiItem* item = ui.find_str_id(str_id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(focused(), item->id);
    ui.move_mouse(ImVec2(600, 880));  // the pointer on nothing: no hover outline
    EXPECT_TRUE(drawn_in(item->rect, ImGui::GetColorU32(ImGuiCol_NavHighlight)));
  }
  ui.press_key(ImGuiKey_Tab, ImGuiMod_Shift);
  EXPECT_EQ(focused(), ui.find_str_id("##chooser")->id);

  struct Case {
    const char* str_id;
    ImGuiKey key;
    std::function<bool()> worked;
  };
  const Case cases[] = {
      {"Button", ImGuiKey_Space, [&] { return pressed == 1; }},
      {"Button", ImGuiKey_Enter, [&] { return pressed == 2; }},
      {"Check", ImGuiKey_Space, [&] { return ticked; }},
      {"Check", ImGuiKey_Enter, [&] { return !ticked; }},
      {"Radio", ImGuiKey_Space, [&] { return radio_clicks == 1; }},
      // The open list shows every entry; the closed chooser shows only "Two".
      {"##chooser", ImGuiKey_Space, [&] { return ui.frame(), exact_text("Three") != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.str_id) + " " + ImGui::GetKeyName(c.key));
    const ImGuiID id = ui.find_str_id(c.str_id)->id;
    for (int tabs = 0; tabs < 8 && focused() != id; ++tabs) ui.press_key(ImGuiKey_Tab);
    ASSERT_EQ(focused(), id);
    ui.press_key(c.key);
    ui.frame();
    EXPECT_TRUE(c.worked());
  }
}

// The chosen entry of an open list is a selection: its text is white.
TEST_F(Widgets, ChosenEntryOfAListIsDrawnInTheSelectionStroke) {
  open_chooser("##chooser");
  const ImU32 white = ImGui::ColorConvertFloat4ToU32(selection_stroke_colour());
  const UiText* chosen_entry = nullptr;
  const UiText* other_entry = nullptr;
  for (const UiText& run : ui.texts()) {
    // The closed chooser shows "Two" as well; the list's entries are drawn last.
    if (run.text == "Two") chosen_entry = &run;
    if (run.text == "Three") other_entry = &run;
  }
  ASSERT_NE(chosen_entry, nullptr) << ui.dump();
  ASSERT_NE(other_entry, nullptr) << ui.dump();
  EXPECT_EQ(chosen_entry->colour, white);
  EXPECT_NE(other_entry->colour, white);
}

// A text too wide is cut after a whole character and ends with "…", as wide as
// the room allows; one that fits stays whole.
TEST_F(Widgets, FitTextCutsWholeCharactersToTheWidth) {
  const std::string text = "Saved profile \"Zw\u00f6lf \u00dcbungen f\u00fcr den \u65e5\u672c run\"";
  const std::string ellipsis = "\u2026";
  bool checked = false;
  draw([&] {
    const auto width_of = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; };
    const float whole = width_of(text);
    EXPECT_EQ(fit_text(text, whole), text);
    std::size_t previous = 0;
    for (float room = width_of(ellipsis); room < whole; room += 1.0f) {
      const std::string fitted = fit_text(text, room);
      ASSERT_TRUE(fitted.ends_with(ellipsis)) << room;
      const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
      EXPECT_TRUE(text.starts_with(kept)) << fitted;
      EXPECT_TRUE(is_valid_utf8(kept)) << room;
      EXPECT_LE(width_of(fitted), room);
      EXPECT_GE(kept.size(), previous) << room;  // more room never keeps less
      previous = kept.size();
    }
    EXPECT_GT(previous, text.size() / 2);
    checked = true;
  });
  ui.frame();
  EXPECT_TRUE(checked);
}

// Text typed into a numeric field, read against the field's range: below it
// gives the minimum and above it the maximum, however far, in every spelling.
TEST(TypedValue, ClampsWhatIsTypedToTheRangeAndRefusesWhatIsNoNumber) {
  constexpr std::optional<std::uint64_t> kNone;
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case hold_ms[] = {  // [0, 600000], unit "ms"
      {"-5", 0},          {"\u22125", 0},     {"-0", 0},       {"+5", 5},
      {"  42\t", 42},     {"250 ms", 250},     {"250MS", 250},  {"1e9", 600'000},
      {"6E5", 600'000},    {"1e-9", 0},         {"2.5", 3},      {"2.4", 2},
      {".5", 1},           {"7.", 7},           {"0.000049e5", 5},
      {"99999999999999999999999", 600'000},     {"-99999999999999999999999", 0},
      {"1e999999999999999999999", 600'000},
      {"", kNone},         {"  ", kNone},       {"abc", kNone},  {"12abc", kNone},
      {"1e", kNone},       {"--5", kNone},      {"5 5", kNone},  {"ms", kNone},
      {".", kNone},        {"+", kNone},        {"1.2.3", kNone}};
  for (const Case& c : hold_ms) {
    EXPECT_EQ(typed_value<std::uint64_t>(c.text, 0, 600'000, " ms"), c.value) << "\"" << c.text << "\"";
  }

  EXPECT_EQ(typed_value<std::uint64_t>("-1", 1, 10'000'000), 1u);
  EXPECT_EQ(typed_value<std::uint64_t>("0", 1, 10'000'000), 1u);
  // 2^32 + 1 would wrap to 1 in 32 bits.
  EXPECT_EQ(typed_value<std::uint32_t>("4294967297", 0, 200), 200u);

  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::pair<const char*, std::int32_t> coordinates[] = {
      {"-7", -7},         {"-2147483647", kMin + 1}, {"-2147483648", kMin}, {"-3000000000", kMin},
      {"2147483648", kMax}, {"3000000000", kMax},     {"-1e20", kMin},       {"-2.5", -3}};
  for (const auto& [text, value] : coordinates) {
    EXPECT_EQ(typed_value<std::int32_t>(text, kMin, kMax), value) << text;
  }
}

}  // namespace
}  // namespace tavrin::test
