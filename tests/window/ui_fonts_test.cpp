/*
 * Checks load_ui_fonts and GlyphLoader against a real ImGui font atlas, without opening a window
 * or uploading a texture. The first tests replace the context for each scale or set of files, load
 * the fonts, build the atlas and look glyphs up in it. The glyph tests share a fixture whose
 * loader works on an already built atlas: a text is requested for a font, prepare_frame merges a
 * face that has the missing characters, and the glyphs are looked up again. Tests that need a face
 * the system may lack are skipped or pass over that script.
 */
#include "window/ui_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "test_support.h"

namespace tavrin {
namespace {

// A context of its own, with no window: the fonts are only baked, not uploaded.
class UiFontsTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so previous_ is read before CreateContext can make
  // the new context current.
  UiFontsTest() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {}
  ~UiFontsTest() override {
    // Tests may have swapped context_ for a newer one, so this destroys whichever is held last.
    // Destroying the current context leaves none current, hence the restore comes second.
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

  // FindGlyphNoFallback returns null where FindGlyph would hand back the substitute glyph, so a
  // missing letter shows up as -1 and not as the width of another shape.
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
    // load_ui_fonts adds to the current context's atlas and scales its style, so a second scale in
    // the same context would multiply the padding again.
    ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
    // Read before load_ui_fonts, which multiplies it by the scale; the last size check needs the
    // unscaled value.
    const float frame_padding = ImGui::GetStyle().FramePadding.x;

    const UiFonts fonts = load_ui_fonts(scale, files);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    for (ImFont* font : {fonts.body, fonts.strong, fonts.mono, fonts.small, fonts.tab, fonts.button}) {
      ASSERT_NE(font, nullptr);
      // The debug name carries the name of the font that was loaded, and ProggyClean is the one
      // built into ImGui.
      EXPECT_EQ(std::string(font->GetDebugName()).find("ProggyClean"), std::string::npos)
          << "fell back to the built-in font";
      for (const ImWchar c : kSigns) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << c;
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.body);
    // Sizes in whole pixels, rounded.
    EXPECT_FLOAT_EQ(fonts.body->FontSize, std::round(kBodyFontSize * scale));
    EXPECT_FLOAT_EQ(fonts.strong->FontSize, std::round(kBodyFontSize * scale));
    // At scale 1.5 the tab font is 15 * 1.5 = 22.5, rounded to 23, and the button font 28.5,
    // rounded to 29. The frame padding below is scaled without rounding.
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
  // The temporary stream closes at the end of this statement, so all 4096 bytes are on disk before
  // a font is loaded from the path.
  std::ofstream(broken, std::ios::binary) << std::string(4096, 'x');
  const UiFontFiles system = find_ui_font_files();

  struct Case {
    const char* name;
    UiFontFiles files;
    // Whether the body font is expected to come from the system's sans face; the strong and button
    // fonts are expected to be built in for each case.
    bool body_is_system;
  };
  // None of these cases supplies a usable bold face. The last one shows that the fallback is
  // decided face by face: a broken bold file must not cost the body its own face.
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
    // Without a system sans face the last case has no body file either, so the built-in font is
    // then the right result.
    if (c.body_is_system && system.sans) {
      EXPECT_FALSE(built_in(fonts.body));
    } else {
      EXPECT_TRUE(built_in(fonts.body));
    }
  }
  std::filesystem::remove(broken);
}

// The characters of a UTF-8 text, as ImGui reads them.
std::vector<ImWchar> characters(std::string_view text) {
  // Spaces are left out, so "你好 日本語" gives five characters. Each step advances by the number of
  // bytes that ImTextCharFromUtf8 consumed.
  std::vector<ImWchar> out;
  for (const char* at = text.data(); at < text.data() + text.size();) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, text.data() + text.size());
    if (c != ' ') out.push_back(static_cast<ImWchar>(c));
  }
  return out;
}

// The window's fonts, baked at scale 1 into a context of their own, with a
// glyph loader on their atlas whose face finder counts its calls.
class GlyphLoaderTest : public UiFontsTest {
 protected:
  // The lambda reads find_faces_ at each call, not once here, so a test can put in another finder
  // after construction. The fonts must be in the atlas before Build, and the tests start from a
  // built atlas.
  GlyphLoaderTest()
      : fonts_(load_ui_fonts(1.0F)),
        loader_(*ImGui::GetIO().Fonts, [this](char32_t c) {
          ++finder_calls_;
          return find_faces_(c);
        }) {
    ImGui::GetIO().Fonts->Build();
  }

  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

  // The characters of the text that the font has no glyph for, in text order; empty means the font
  // can draw it all.
  static std::vector<ImWchar> missing(const ImFont* font, std::string_view text) {
    std::vector<ImWchar> out;
    for (const ImWchar c : characters(text)) {
      if (font->FindGlyphNoFallback(c) == nullptr) out.push_back(c);
    }
    return out;
  }

  UiFonts fonts_;
  GlyphLoader::FaceFinder find_faces_ = platform::find_fallback_fonts;
  // Counts the loader's searches only: tests that call platform::find_fallback_fonts directly do
  // not raise it.
  int finder_calls_ = 0;
  // Declared last, so it is built after the members its finder uses, and destroyed before the base
  // class destroys the context that owns the atlas.
  GlyphLoader loader_;
};

struct Script {
  // Becomes the suffix of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  const char* text;
};

class GlyphLoaderScripts : public GlyphLoaderTest, public ::testing::WithParamInterface<Script> {};

// scripts/install-deps.sh --test installs a face for each of these.
INSTANTIATE_TEST_SUITE_P(, GlyphLoaderScripts,
                         ::testing::Values(Script{"Hebrew", "שלום עולם"}, Script{"Arabic", "مرحبا"},
                                           Script{"Chinese", "你好 日本語"}, Script{"Japanese", "ひらがな カタカナ"},
                                           Script{"Korean", "한국어"}, Script{"Thai", "ภาษาไทย"},
                                           Script{"Devanagari", "हिन्दी"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GlyphLoaderScripts, RequestedTextGetsItsGlyphsBeforeTheNextFrame) {
  const Script& script = GetParam();
  const std::vector<ImWchar> all = characters(script.text);
  if (platform::find_fallback_fonts(all.front()).empty()) {
    GTEST_SKIP() << "no face for " << script.name << " on this system";
  }
  ASSERT_FALSE(missing(fonts_.body, script.text).empty()) << "the body face already has them";
  // Each face added to the atlas, merged ones included, has one entry in ConfigData, so the growth
  // of this count tells how many faces were merged.
  const int configs = atlas().ConfigData.Size;

  // request only queues the text; prepare_frame does the loading, empties the queue and returns
  // true when it has added glyphs.
  loader_.request(fonts_.body, script.text);
  EXPECT_TRUE(loader_.has_requests());
  EXPECT_TRUE(loader_.prepare_frame());

  EXPECT_FALSE(loader_.has_requests());
  EXPECT_TRUE(missing(fonts_.body, script.text).empty());
  for (const ImWchar c : all) {
    const ImFontGlyph* glyph = fonts_.body->FindGlyphNoFallback(c);
    ASSERT_NE(glyph, nullptr) << c;
    EXPECT_TRUE(glyph->Visible) << c;  // a shape, not an empty box (marks advance 0)
  }
  // One face serves the whole text, merged into the one font that asked.
  EXPECT_EQ(loader_.faces().size(), 1U);
  EXPECT_EQ(atlas().ConfigData.Size, configs + 1);
  EXPECT_FALSE(missing(fonts_.strong, script.text).empty()) << "merged into a font that did not ask";
  EXPECT_TRUE(atlas().IsBuilt());

  // Asked again, nothing more to do.
  loader_.request(fonts_.body, script.text);
  // The request is dropped at once because the font now has the glyphs, so no rebuild follows.
  EXPECT_FALSE(loader_.has_requests());
  EXPECT_FALSE(loader_.prepare_frame());
}

// Faces differ in how much room above and below their letters they count into
// their size: merged at the font's em, a Thai or Devanagari letter without
// marks stands about as tall as a Latin lower-case letter.
TEST_F(GlyphLoaderTest, MergedLettersStandAsTallAsTheFontsOwn) {
  struct Letter {
    const char* script;
    const char* text;
  };
  for (const Letter& letter : {Letter{"Thai", "ก"}, Letter{"Devanagari", "ठ"}, Letter{"Hebrew", "ס"}}) {
    SCOPED_TRACE(letter.script);
    const ImWchar c = characters(letter.text).front();
    if (platform::find_fallback_fonts(c).empty()) continue;  // no face on this system
    loader_.request(fonts_.body, letter.text);
    ASSERT_TRUE(loader_.prepare_frame());
    // Both glyphs are looked up after prepare_frame, since a rebuild of the atlas may move the
    // glyphs and leave older pointers dangling.
    const ImFontGlyph* merged = fonts_.body->FindGlyphNoFallback(c);
    const ImFontGlyph* latin = fonts_.body->FindGlyphNoFallback('o');
    ASSERT_NE(merged, nullptr);
    // Y1 - Y0 is the height of the drawn shape. A ratio of 1 means as tall as the Latin 'o'; the
    // bounds leave room for differences in design.
    const float ratio = (merged->Y1 - merged->Y0) / (latin->Y1 - latin->Y0);
    // Thai at the font's pixel size would come out at 0.71.
    EXPECT_GT(ratio, 0.85F);
    EXPECT_LT(ratio, 1.35F);
  }
}

TEST_F(GlyphLoaderTest, TextTheFontsHaveLoadsNothing) {
  const int configs = atlas().ConfigData.Size;
  loader_.request(fonts_.body, "Profile_1 — Ærø Ωμέγα Жук…");
  loader_.request(fonts_.body, "\x01\t\n");  // controls draw nothing
  EXPECT_FALSE(loader_.has_requests());
  EXPECT_FALSE(loader_.prepare_frame());
  EXPECT_EQ(finder_calls_, 0);
  EXPECT_TRUE(loader_.faces().empty());
  EXPECT_EQ(atlas().ConfigData.Size, configs);
}

TEST_F(GlyphLoaderTest, ACharacterNoFaceHasIsLookedForOnce) {
  // Stands for a system without any face for the character. The loader must remember the failure,
  // or a text drawn in each frame would start a new search every time.
  find_faces_ = [](char32_t) { return std::vector<platform::FontFace>{}; };
  loader_.request(fonts_.body, "日");
  EXPECT_FALSE(loader_.prepare_frame());
  EXPECT_EQ(finder_calls_, 1);
  loader_.request(fonts_.body, "日");
  EXPECT_FALSE(loader_.has_requests());
  EXPECT_FALSE(loader_.prepare_frame());
  EXPECT_EQ(finder_calls_, 1);
  EXPECT_EQ(fonts_.body->FindGlyphNoFallback(0x65E5), nullptr);
}

TEST_F(GlyphLoaderTest, FacesThatLackTheGlyphOrDoNotOpenArePassedOver) {
  const std::vector<platform::FontFace> real = platform::find_fallback_fonts(0x65E5);  // 日
  const std::optional<std::filesystem::path> latin = find_ui_font_files().sans;
  if (real.empty() || !latin) GTEST_SKIP() << "no face for Chinese on this system";
  const auto broken = std::filesystem::temp_directory_path() / "tavrin-glyphs-not-a-font.ttf";
  std::ofstream(broken, std::ios::binary) << std::string(4096, 'x');
  // Candidates in the order the loader must try them: no such file, not a font, a font without the
  // character, face number 99 of a real file, and last the one that works. Only that one may
  // appear in faces().
  find_faces_ = [&](char32_t) {
    return std::vector<platform::FontFace>{
        {"/nonexistent/face.ttf", 0}, {broken, 0}, {*latin, 0}, {real.front().file, 99}, real.front()};
  };

  loader_.request(fonts_.body, "日本");
  EXPECT_TRUE(loader_.prepare_frame());
  ASSERT_EQ(loader_.faces().size(), 1U);
  EXPECT_EQ(loader_.faces().front(), real.front());
  EXPECT_TRUE(missing(fonts_.body, "日本").empty());
  std::filesystem::remove(broken);
}

TEST_F(GlyphLoaderTest, LaterCharactersOfAMergedFaceJoinItsEntry) {
  if (platform::find_fallback_fonts(0x65E5).empty()) GTEST_SKIP() << "no face for Chinese on this system";
  const int configs = atlas().ConfigData.Size;
  loader_.request(fonts_.body, "日");
  ASSERT_TRUE(loader_.prepare_frame());
  // Taken after the first load, so the check below sees only searches caused by the second
  // request.
  const int calls = finder_calls_;

  loader_.request(fonts_.body, "本語");
  ASSERT_TRUE(loader_.prepare_frame());
  // The face already merged has them: no search, no second copy of the face.
  EXPECT_EQ(finder_calls_, calls);
  EXPECT_EQ(atlas().ConfigData.Size, configs + 1);
  EXPECT_TRUE(missing(fonts_.body, "日本語").empty());
}

TEST_F(GlyphLoaderTest, AnAlphabetComesWholeWithItsFirstLetter) {
  if (platform::find_fallback_fonts(0x05E9).empty()) GTEST_SKIP() << "no face for Hebrew on this system";
  loader_.request(fonts_.body, "ש");
  ASSERT_TRUE(loader_.prepare_frame());
  // Only one letter was requested, yet the other 21 of the alphabet must be there too, so typing
  // on in Hebrew needs no further rebuild.
  EXPECT_TRUE(missing(fonts_.body, "אבגדהוזחטיכלמנסעפצקרת").empty());
  loader_.request(fonts_.body, "אבג");
  EXPECT_FALSE(loader_.has_requests());
  EXPECT_FALSE(loader_.prepare_frame());
  // Outside the block: Arabic is looked for on its own.
  EXPECT_FALSE(missing(fonts_.body, "م").empty());
}

TEST_F(GlyphLoaderTest, TypedCharactersAreLoadedBeforeTheFrameThatShowsThem) {
  if (platform::find_fallback_fonts(0x05E9).empty()) GTEST_SKIP() << "no face for Hebrew on this system";
  // No request is made: prepare_frame has to find the character in ImGui's pending input, which
  // NewFrame would otherwise process first.
  ImGui::GetIO().AddInputCharactersUTF8("ש");
  EXPECT_TRUE(loader_.prepare_frame());
  EXPECT_NE(fonts_.body->FindGlyphNoFallback(0x05E9), nullptr);
}

TEST_F(GlyphLoaderTest, RequestGlyphsAsksForTheCurrentFont) {
  if (platform::find_fallback_fonts(0x0E44).empty()) GTEST_SKIP() << "no face for Thai on this system";
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini name ImGui keeps no settings file. NewFrame also needs a display size and,
  // after the first frame, a time step above zero, which a window's backend would normally set.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0F / 60.0F;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  for (int frame = 0; frame < 2; ++frame) {
    // Frame 0 has nothing to load, as the text is first asked for while that frame is drawn. Frame
    // 1 loads it before NewFrame, while the atlas may still change.
    EXPECT_EQ(loader_.prepare_frame(), frame == 1);
    ImGui::NewFrame();
    ImGui::PushFont(fonts_.button);
    request_glyphs("ไทย");
    ImGui::PopFont();
    ImGui::Render();
  }
  EXPECT_TRUE(missing(fonts_.button, "ไทย").empty());
  EXPECT_FALSE(missing(fonts_.body, "ไทย").empty());
}

}  // namespace
}  // namespace tavrin
