/*
 * Drives the profiles panel with simulated clicks and keys, then checks what each action left
 * behind: the JSON files in the profiles folder, the config, the name field, the list of names and
 * the engine's status text. The fixture draws one frame with the status "Ready", so a status that
 * still says "Ready" after an action means the panel reported nothing. Tests that prepare files or
 * names without the panel update the list themselves and draw a frame before they look for the new
 * rows, since lookups see what was last drawn.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "full_disk.h"
#include "ui/tab_fixture.h"
#include "platform/system_fonts.h"
#include "settings/store.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

class ProfilesPanel : public TabFixture {
 protected:
  // The lambda captures the fixture, so each frame shows the members as they are then: a test
  // assigns config or profiles and draws a frame to see the change.
  void SetUp() override {
    engine->status.set("Ready");
    draw([this] { profiles_panel(config, profile_name, profiles, *engine, ui.fonts(), capture); });
    ui.frame();
  }

  // Only builds the path and creates nothing, so a test can also check that the folder does not
  // exist.
  fs::path folder() const { return home.base() / "tavrin" / "Tavrin" / "config" / "profiles"; }

  // Selects and deletes the old text first, so a second call replaces the name instead of adding
  // to it. The field keeps the focus, so an Enter pressed next goes to it.
  void type_name(std::string_view text) {
    ui.click("##profile_name");
    ui.press_key(ImGuiKey_A, ImGuiMod_Ctrl);
    ui.press_key(ImGuiKey_Delete);
    ui.type_text(text);
  }

  void save_as(std::string_view text) {
    type_name(text);
    ui.click("Save");
  }

  TempConfigHome home;  // profiles go to a fresh folder
  HotkeyCapture capture;
  std::string profile_name;
  // The rows come from this list, not from the folder: a name without a file still gets a row. A
  // successful save or delete reads the list anew from the folder.
  std::vector<std::string> profiles;
};

TEST_F(ProfilesPanel, EmptyPanelShowsFieldSaveHintAndReset) {
  const UiItem* field = ui.find("##profile_name");
  ASSERT_NE(field, nullptr);
  EXPECT_NEAR(field->rect.GetWidth(), 170.0f, 0.5f);
  EXPECT_NE(ui.find_text("Profile name"), nullptr);  // the hint
  EXPECT_NE(ui.find("Save"), nullptr);
  EXPECT_NE(ui.find_text("No saved profiles yet"), nullptr);
  EXPECT_NE(ui.find("Reset all settings"), nullptr);
  EXPECT_TRUE(ui.find_all("Load").empty());
}

// Sanitising shapes the file name only: "a/b:c" loses its slash and colon and is stored as
// abc.json, while the status quotes it whole. Outer spaces are dropped from both.
TEST_F(ProfilesPanel, SaveNamesTheFileBySanitisedNameAndTheStatusByTypedName) {
  struct Case {
    const char* typed;
    const char* file;
    const char* status;
  };
  const Case cases[] = {
      {"  my-set  ", "my-set.json", "Saved profile \"my-set\""},
      {"a/b:c", "abc.json", "Saved profile \"a/b:c\""},
  };
  for (const Case& c : cases) {
    save_as(c.typed);
    EXPECT_TRUE(fs::is_regular_file(folder() / c.file)) << c.typed;
    EXPECT_EQ(engine->status.get(), c.status);
    EXPECT_EQ(profile_name, c.typed);  // the field keeps what was typed
  }
  // The list is sorted by name: "abc" was saved second but comes first.
  EXPECT_EQ(profiles, (std::vector<std::string>{"abc", "my-set"}));
  ui.frame();
  EXPECT_EQ(ui.find_all("Load").size(), 2u);
  EXPECT_EQ(ui.find_text("No saved profiles yet"), nullptr);
}

TEST_F(ProfilesPanel, EnterInTheNameFieldSavesAsTheButtonDoes) {
  // The two Enter keys have separate key codes, so each needs its own pass. Each pass uses its own
  // name, so the first file cannot satisfy the second.
  for (const ImGuiKey enter : {ImGuiKey_Enter, ImGuiKey_KeypadEnter}) {
    const std::string name = enter == ImGuiKey_Enter ? "by enter" : "by keypad";
    type_name(name);
    EXPECT_FALSE(fs::exists(folder() / (name + ".json")));  // typing alone saves nothing
    ui.press_key(enter);
    EXPECT_TRUE(fs::is_regular_file(folder() / (name + ".json"))) << name;
    EXPECT_EQ(engine->status.get(), "Saved profile \"" + name + "\"");
    EXPECT_EQ(profile_name, name);
  }
  EXPECT_EQ(profiles, (std::vector<std::string>{"by enter", "by keypad"}));
}

TEST_F(ProfilesPanel, SaveUnderANameThatSanitisesToNothingDoesNothing) {
  save_as("///");
  // Not even the folder appears: the panel gives up before it touches the disk.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(engine->status.get(), "Ready");
  EXPECT_TRUE(profiles.empty());
}

TEST_F(ProfilesPanel, FailedSaveSaysSoAndKeepsTheList) {
  // A plain file where the profiles folder belongs: no profile can be written.
  fs::create_directories(folder().parent_path());
  std::ofstream(folder()) << "in the way";
  // No such file exists, so reading the folder again would drop this name; that it stays shows a
  // failed save leaves the list alone.
  profiles = {"kept"};
  save_as(" work ");
  EXPECT_EQ(engine->status.get(), "Could not save profile \"work\"");
  EXPECT_EQ(profiles, std::vector<std::string>{"kept"});
}

// No room left on the disk: the window says the save failed, and the profile
// saved before keeps its old content.
TEST_F(ProfilesPanel, SaveOnAFullDiskSaysSoAndKeepsTheOldProfile) {
  test::FullDisk disk(folder());
  SCOPED_TRACE(disk.name());
  save_as("work");
  ASSERT_EQ(engine->status.get(), "Saved profile \"work\"");
  // Read back from the disk while there is still room, as the baseline for the comparison after
  // the failed save.
  const std::optional<Config> old_profile = load_profile(folder(), "work");
  ASSERT_TRUE(old_profile);
  disk.fill();

  // A longer file than the one there.
  for (int i = 0; i < 200; ++i) config.steps.push_back(Step{i, i, MouseButton::Left, ClickKind::Single, 0});
  save_as("work");
  EXPECT_EQ(engine->status.get(), "Could not save profile \"work\"");
  // Fails both when the file can no longer be read and when its content differs.
  EXPECT_EQ(load_profile(folder(), "work"), old_profile);
  EXPECT_EQ(profiles, std::vector<std::string>{"work"});
  EXPECT_EQ(list_profiles(folder()), std::vector<std::string>{"work"});
}

// A folder of 10,000 profiles: a frame lays out only the rows in view, not
// all 10,000 rows, and the list still scrolls to its last row, whose button
// loads that profile.
TEST_F(ProfilesPanel, TenThousandProfilesDrawOnlyTheRowsInView) {
  for (int i = 0; i < 10'000; ++i) {
    // Pads to five digits, so 42 becomes "p00042" and text order equals number order. The largest
    // number has four digits, so the subtraction cannot wrap around.
    std::string name = std::to_string(i);
    profiles.push_back("p" + std::string(5 - name.size(), '0') + name);
  }
  Config last;
  // A value other than the default, so that the final comparison proves a load.
  last.ms = 777;
  ASSERT_EQ(save_profile(folder(), "p09999", last), SaveProfileResult::Saved);
  ui.frame();
  EXPECT_GE(ui.find_all("Load").size(), 5u);
  // Every item that a frame submits, in view or not.
  EXPECT_LT(ui.items().size(), 1000u) << "rows out of view were laid out";
  EXPECT_NE(ui.find_text("p00000"), nullptr);

  ui.wheel_at(ui.find("Load")->centre(), 1e6f);  // to the end
  ui.frame();
  EXPECT_LT(ui.items().size(), 1000u);
  ASSERT_NE(ui.find_text("p09999"), nullptr) << ui.dump();
  EXPECT_EQ(ui.find_text("p00000"), nullptr);
  // Every row's button has the same label, so the last one found is clicked by its id; it belongs
  // to the bottom row, p09999.
  const auto loads = ui.find_all("Load");
  ASSERT_TRUE(ui.click_id(loads.back()->id));
  EXPECT_EQ(engine->status.get(), "Loaded profile \"p09999\"");
  EXPECT_EQ(config, last);
}

TEST_F(ProfilesPanel, LoadReplacesTheWholeConfigAndNamesTheProfile) {
  Config fast;
  fast.ms = 250;
  fast.steps = {Step{1, 2, MouseButton::Right, ClickKind::Double, 40}};
  fast.hotkey_toggle.key = "F2";
  ASSERT_EQ(save_profile(folder(), "fast", fast), SaveProfileResult::Saved);
  profiles = list_profiles(folder());
  // The saved profile has the default here, so a load that merged instead of replacing would leave
  // the 7 and fail.
  config.secs = 7;
  ui.frame();
  ui.click("Load");
  EXPECT_EQ(config, fast);
  EXPECT_EQ(profile_name, "fast");
  EXPECT_EQ(engine->status.get(), "Loaded profile \"fast\"");
}

TEST_F(ProfilesPanel, LoadOfAFileDeletedMeanwhileChangesNothing) {
  ASSERT_EQ(save_profile(folder(), "gone", Config{}), SaveProfileResult::Saved);
  // Listed before the file is removed, so the panel shows a row with nothing behind it.
  profiles = list_profiles(folder());
  fs::remove(folder() / "gone.json");
  config.ms = 321;
  profile_name = "typed";
  const Config before = config;
  ui.frame();
  ui.click("Load");
  EXPECT_EQ(config, before);
  EXPECT_EQ(profile_name, "typed");
  EXPECT_EQ(engine->status.get(), "Ready");
  EXPECT_EQ(profiles, std::vector<std::string>{"gone"});  // the row stays
  EXPECT_EQ(ui.find_all("Load").size(), 1u);
}

TEST_F(ProfilesPanel, DeleteRemovesTheFileAndRefreshesTheList) {
  for (const char* name : {"alpha", "beta", "gamma"}) {
    ASSERT_EQ(save_profile(folder(), name, Config{}), SaveProfileResult::Saved);
  }
  profiles = list_profiles(folder());
  ui.frame();
  // In the sorted list index 1 is beta; the three buttons share a label, so the id picks the row.
  ui.click_id(ui.find_all("Delete")[1]->id);
  EXPECT_FALSE(fs::exists(folder() / "beta.json"));
  EXPECT_EQ(profiles, (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(engine->status.get(), "Ready");
  ui.frame();
  EXPECT_EQ(ui.find_all("Delete").size(), 2u);
  EXPECT_NE(ui.find_text("gamma"), nullptr);
  EXPECT_EQ(ui.find_text("beta"), nullptr);
}

// A name in any script shows its letters, from the system's faces, once the
// frame that first lists it has asked for them; a Latin name loads nothing.
TEST_F(ProfilesPanel, SavedNamesInOtherScriptsAreDrawnWithTheirGlyphs) {
  struct Name {
    const char* text;
    // The letter used to ask whether this system has a face for the script; without one the name
    // is skipped.
    char32_t first;
  };
  const Name names[] = {{"שלום", 0x05E9}, {"مرحبا", 0x0645}, {"日本語", 0x65E5}, {"한국어", 0xD55C},
                        {"ไทย", 0x0E44},   {"हिनदी", 0x0939}, {"plain latin", 'p'}};
  for (const Name& name : names) {
    ASSERT_EQ(save_profile(folder(), name.text, Config{}), SaveProfileResult::Saved) << name.text;
  }
  profiles = list_profiles(folder());
  // The first frame lists the names and asks for their glyphs, the second draws with them.
  ui.frames(2);
  for (const Name& name : names) {
    if (platform::find_fallback_fonts(name.first).empty()) continue;  // no face on this system
    const UiText* drawn = ui.find_text(name.text);
    ASSERT_NE(drawn, nullptr) << name.text << "\n" << ui.dump();
    EXPECT_EQ(drawn->font, ui.fonts().body);
  }
  EXPECT_EQ(ui.find_text("\uFFFD"), nullptr) << ui.dump();  // the replacement box
  EXPECT_FALSE(ui.glyph_loader().has_requests());

  // Latin only: nothing to look for.
  const std::size_t loaded = ui.glyph_loader().faces().size();
  // Greek and Cyrillic letters are in this list too, and they must not cause a request either.
  profiles = {"plain latin", "Ærø Ωμέγα Жук"};
  ui.frame();
  EXPECT_FALSE(ui.glyph_loader().has_requests());
  ui.frame();
  EXPECT_EQ(ui.glyph_loader().faces().size(), loaded);
}

TEST_F(ProfilesPanel, TypedLettersOfOtherScriptsShowInTheField) {
  if (platform::find_fallback_fonts(0xD55C).empty()) GTEST_SKIP() << "no face for Korean on this system";
  type_name("한국어 이름");
  ui.click_at(ui.find_text("No saved profiles yet")->pos);  // leaves the field
  EXPECT_NE(ui.find_text("한국어 이름"), nullptr) << profile_name << "\n" << ui.dump();
  EXPECT_EQ(ui.find_text("\uFFFD"), nullptr) << ui.dump();
}

TEST_F(ProfilesPanel, ResetRestoresTheDefaultsOnly) {
  config.hotkey_toggle = Hotkey{true, true, false, "F9"};
  config.hotkey_record = Hotkey{false, false, true, "Home"};
  config.steps = {Step{3, 4, MouseButton::Left, ClickKind::Single, 0}};
  config.dark = false;
  profile_name = "mine";
  profiles = {"mine"};
  ui.frame();
  ui.click("Reset all settings");
  EXPECT_EQ(config, Config{});
  // The comparison above would hold whatever the defaults were; these two lines pin the default
  // keys themselves.
  EXPECT_EQ(config.hotkey_toggle.key, "F6");
  EXPECT_EQ(config.hotkey_record.key, "F8");
  EXPECT_TRUE(config.steps.empty());
  EXPECT_EQ(profile_name, "mine");
  EXPECT_EQ(profiles, std::vector<std::string>{"mine"});
  EXPECT_EQ(engine->status.get(), "Ready");
}

}  // namespace
}  // namespace tavrin::test
