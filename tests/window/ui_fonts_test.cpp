#include "window/ui_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "imgui.h"
#include "test_support.h"

namespace tavrin {
namespace {

// A context of its own, with no window: the fonts are only baked, not uploaded.
class UiFontsTest : public ::testing::Test {
 protected:
  UiFontsTest() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {}
  ~UiFontsTest() override {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

  static float advance(ImFont* font, ImWchar c) {
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
    return glyph != nullptr ? glyph->AdvanceX : -1.0F;
  }

  ImGuiContext* previous_;
  ImGuiContext* context_;
};

// The program's own texts use these beyond ASCII: — … · → ≈.
constexpr ImWchar kSigns[] = {0x2014, 0x2026, 0x00B7, 0x2192, 0x2248};

TEST_F(UiFontsTest, SystemFacesHoldEveryTextAtTheirSizesForEachScale) {
  const UiFontFiles files = find_ui_font_files();
  ASSERT_TRUE(files.sans && files.sans_bold && files.mono)
      << "no system fonts found (scripts/install-deps.sh installs fonts-dejavu-core)";

  for (const float scale : {1.0F, 1.5F, 2.0F}) {
    SCOPED_TRACE(scale);
    ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
    const float frame_padding = ImGui::GetStyle().FramePadding.x;

    const UiFonts fonts = load_ui_fonts(scale, files);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    for (ImFont* font : {fonts.body, fonts.strong, fonts.mono, fonts.small, fonts.tab, fonts.button}) {
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(std::string(font->GetDebugName()).find("ProggyClean"), std::string::npos)
          << "fell back to the built-in font";
      for (const ImWchar c : kSigns) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << c;
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.body);
    // Sizes in whole pixels, rounded.
    EXPECT_FLOAT_EQ(fonts.body->FontSize, std::round(kBodyFontSize * scale));
    EXPECT_FLOAT_EQ(fonts.strong->FontSize, std::round(kBodyFontSize * scale));
    EXPECT_FLOAT_EQ(fonts.tab->FontSize, std::round(15.0F * scale));
    EXPECT_FLOAT_EQ(fonts.button->FontSize, std::round(19.0F * scale));
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, frame_padding * scale);

    // What a settings file may hold, in the body face: Latin, Greek, Cyrillic.
    for (const ImWchar c : {ImWchar(0x0151), ImWchar(0x03A9), ImWchar(0x0416), ImWchar(0x1EA0)}) {
      EXPECT_NE(fonts.body->FindGlyphNoFallback(c), nullptr) << c;
    }
    // The faces are what they claim: bold is wider, monospace is even.
    EXPECT_GT(advance(fonts.strong, 'W'), advance(fonts.body, 'W'));
    EXPECT_EQ(advance(fonts.mono, 'i'), advance(fonts.mono, 'W'));
    EXPECT_LT(advance(fonts.body, 'i'), advance(fonts.body, 'W'));
  }
}

TEST_F(UiFontsTest, MissingOrBrokenFilesFallBackToTheBuiltInFont) {
  const TempDir temp("tavrin-fonts-test");
  const auto broken = temp.path() / "not-a-font.ttf";
  std::ofstream(broken, std::ios::binary) << std::string(4096, 'x');
  const UiFontFiles system = find_ui_font_files();

  struct Case {
    const char* name;
    UiFontFiles files;
    bool body_is_system;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"missing files", {"/nonexistent/a.ttf", "/nonexistent/b.ttf", "/nonexistent/c.ttf"}, false},
      {"not fonts", {broken, broken, broken}, false},
      {"a folder", {temp.path(), std::nullopt, std::nullopt}, false},
      {"only the bold face broken", {system.sans, broken, system.mono}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
    const UiFonts fonts = load_ui_fonts(1.0F, c.files);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    for (ImFont* font : {fonts.body, fonts.strong, fonts.mono, fonts.small, fonts.tab, fonts.button}) {
      ASSERT_NE(font, nullptr);
    }
    const auto built_in = [](ImFont* font) {
      return std::string(font->GetDebugName()).find("ProggyClean") != std::string::npos;
    };
    EXPECT_TRUE(built_in(fonts.strong));
    EXPECT_TRUE(built_in(fonts.button));
    if (c.body_is_system && system.sans) {
      EXPECT_FALSE(built_in(fonts.body));
    } else {
      EXPECT_TRUE(built_in(fonts.body));
    }
  }
  std::filesystem::remove(broken);
}

}  // namespace
}  // namespace tavrin
