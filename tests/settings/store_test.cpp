/*
 * Checks the settings store by writing files, calling the store and comparing what comes back.
 * Most tests hand the store an explicit folder below the fixture's temporary one, so they do not
 * touch the user's own settings; only the path layout test asks for the real location, and it just
 * compares paths. Some files are made through the store and others as raw bytes, because the
 * store's own writers cannot produce broken, oversized or oddly named files. A typical test then
 * reads the file back as a Config and lists the folder, which shows both the result and anything
 * left behind.
 */
#include "settings/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/settings_folder.h"
#include "settings/config_json.h"
#include "test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path constructor take the bytes as UTF-8. A plain char string
// would be read in the platform's narrow encoding, which on Windows need not be UTF-8.
fs::path utf8_path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A fresh folder for each test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:

  // Binary mode keeps the bytes as given, without newline translation on Windows. The ASSERT ends
  // only this helper, not the test that called it, and works here because the function returns
  // void.
  static void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  // Lists one level of the folder, files and folders alike, including names that start with a dot,
  // so a leftover temporary file would show up. Directory iteration has no fixed order, hence the
  // sort before comparing.
  static std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::u8string name = entry.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must be declared before root_, which is initialised from it: members are built in declaration
  // order.
  TempDir temp_{"tavrin-store-test"};
  const fs::path root_ = temp_.path();
};

TEST_F(StoreTest, PathsFollowTheFolderLayout) {
  EXPECT_EQ(config_dir_under(root_), root_ / "tavrin" / "Tavrin" / "config");
  const auto dir = config_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*config_path(), *dir / "config.json");
  EXPECT_EQ(*profiles_dir(), *dir / "profiles");
  EXPECT_EQ(*error_log_path(), *dir / "error.log");
  // Ties the lookup without arguments to config_dir_under, which the other tests use with their
  // own root, so both are known to give the same layout.
  EXPECT_EQ(*dir, config_dir_under(*platform::user_settings_base()));
}

TEST_F(StoreTest, WriteCreatesTheFoldersAndReadsBackTheSameConfig) {
  Config config;
  config.ms = 250;
  config.key = "\xC3\xA9";
  config.steps = {{1, 2, MouseButton::Right, ClickKind::Double, 3}};
  // None of the folders between root_ and the file exist yet, so the first write has to make them.
  const fs::path path = config_dir_under(root_) / "config.json";
  ASSERT_TRUE(write_config_file(path, config));
  EXPECT_EQ(read_file(path), config_to_json(config));  // no byte-order mark, no trailing line
  EXPECT_EQ(read_config_file(path), config);

  // The second write meets an existing file and must replace it. The listing afterwards proves
  // that neither write left another file beside it.
  config.ms = 7;
  ASSERT_TRUE(write_config_file(path, config));
  EXPECT_EQ(read_config_file(path), config);
  EXPECT_EQ(entry_names(path.parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(StoreTest, UnreadableOrInvalidFilesReadAsAbsent) {
  // Members missing from the JSON take their defaults: a file with just ms equals a default Config
  // whose ms is set to 250.
  write_bytes(root_ / "partial.json", R"({"ms": 250})");
  Config partial;
  partial.ms = 250;
  EXPECT_EQ(read_config_file(root_ / "partial.json"), partial);

  // Each entry breaks one thing: no content at all, a byte-order mark before valid JSON, a lone
  // 0xE9 byte that is not valid UTF-8, and JSON cut after 100 bytes. The last relies on the
  // default settings taking more than 100 bytes as JSON.
  const std::pair<const char*, std::string> cases[] = {
      {"empty.json", ""},
      {"bom.json", "\xEF\xBB\xBF{}"},
      {"latin1.json", "{\"other\": \"caf\xE9\"}"},
      {"truncated.json", config_to_json(Config{}).substr(0, 100)},
  };
  for (const auto& [name, bytes] : cases) {
    write_bytes(root_ / name, bytes);
    EXPECT_FALSE(read_config_file(root_ / name).has_value()) << name;
  }
  EXPECT_FALSE(read_config_file(root_ / "missing.json").has_value());
  fs::create_directory(root_ / "folder.json");
  EXPECT_FALSE(read_config_file(root_ / "folder.json").has_value());
}

TEST_F(StoreTest, FilesAboveTheSizeCapReadAsAbsent) {
  std::string big = "{}";
  // Padding with spaces keeps the text valid JSON, so the size, one byte above the cap, is the
  // only reason left to reject it.
  big.resize(kMaxSettingsFileBytes + 1, ' ');
  write_bytes(root_ / "big.json", big);
  EXPECT_FALSE(read_config_file(root_ / "big.json").has_value());
}

// A failed write leaves what was there and no temporary file.
TEST_F(StoreTest, FailedWriteLeavesTheOldContentAndNoTemporaryFile) {
  const fs::path folder = root_ / "config";
  // A folder that holds a file sits where config.json should go, so the new file cannot take its
  // place. The write therefore fails at its target and not for want of a parent folder.
  fs::create_directories(folder / "config.json");
  write_bytes(folder / "config.json" / "inner", "kept");
  EXPECT_FALSE(write_config_file(folder / "config.json", Config{}));
  EXPECT_EQ(read_file(folder / "config.json" / "inner"), "kept");
  EXPECT_EQ(entry_names(folder), std::vector<std::string>{"config.json"});

  write_bytes(root_ / "file", "x");  // a file where a folder should be
  EXPECT_FALSE(write_config_file(root_ / "file" / "config.json", Config{}));
  EXPECT_EQ(read_file(root_ / "file"), "x");
}

TEST_F(StoreTest, FailedWriteInAReadOnlyFolderKeepsTheOldFile) {
  const fs::path folder = root_ / "locked";
  fs::create_directories(folder);
  Config old;
  old.ms = 1;
  ASSERT_TRUE(write_config_file(folder / "config.json", old));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Tries a real write, since some users, root among them, are not held back by permission bits.
  // Where the probe opens, it also creates a file, which is why the final listing is checked only
  // in the locked case.
  const bool locked = !std::ofstream(folder / "probe").is_open();
  if (locked) {
    EXPECT_FALSE(write_config_file(folder / "config.json", Config{}));
    EXPECT_EQ(read_config_file(folder / "config.json"), old);
  }
  // Write permission has to come back before the skip below, which leaves the test, or the
  // temporary folder's contents could not be removed.
  fs::permissions(folder, fs::perms::owner_all);
  if (!locked) GTEST_SKIP() << "permissions do not stop this user from writing";
  EXPECT_EQ(entry_names(folder), std::vector<std::string>{"config.json"});
}

// Device names are matched after other characters are dropped and the ends trimmed: "a.u.x"
// becomes "aux" and then "aux_". The whole name has to match, so "null", "COM10" and "nul x" stay
// as they are.
TEST(SanitizeProfileName, KeepsAlphanumericsTheirMarksSpacesHyphensAndLowLines) {
  // Some literals are split, as in "\xA0" "b", because a hex escape takes in every hex digit that
  // follows and would swallow the b.
  const std::pair<std::string, std::string> cases[] = {
      {"  my/profile:1  ", "myprofile1"},
      {"///", ""},
      {"   ", ""},
      {"", ""},
      {"a.b", "ab"},
      {"..\\..\\x", "x"},
      {" - a_b - ", "- a_b -"},
      {"a\tb\nc", "abc"},
      {"a\xC2\xA0" "b", "ab"},                                 // no-break space is dropped
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},               // été
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // CJK letters
      {"\xD9\xA3\xE2\x85\xAB\xC2\xBD", "\xD9\xA3\xE2\x85\xAB\xC2\xBD"},  // Nd, Nl, No
      {"x\xF0\x9F\x98\x80y", "xy"},                              // emoji dropped
      {"a\xFF\xC3" "b", "ab"},                                   // bytes that are not UTF-8
      {"\xF0\x9D\x90\x80", "\xF0\x9D\x90\x80"},                  // mathematical bold A
      // Combining marks stay on the letter or digit before them.
      {"\u0939\u093F\u0928\u094D\u0926\u0940", "\u0939\u093F\u0928\u094D\u0926\u0940"},  // Hindi: virama kept
      {"\u0E44\u0E21\u0E49", "\u0E44\u0E21\u0E49"},             // Thai: tone mark kept
      {"e\u0301te\u0301", "e\u0301te\u0301"},                     // decomposed été
      {"a\u0323\u0302", "a\u0323\u0302"},                         // two marks on one letter
      {"1\u20E3", "1\u20E3"},                                     // enclosing keycap on a digit
      {"\u0301a", "a"},                                            // nothing before it
      {"a/\u0301b", "ab"},                                         // its character was dropped
      {"a \u0301b", "a b"},                                        // on a space
      {"a_\u0301", "a_"},
      // Names that Windows opens as devices get a low line after them.
      {"nul", "nul_"},
      {"Com1", "Com1_"},
      {" CON ", "CON_"},
      {"a.u.x", "aux_"},
      {"LPT9", "LPT9_"},
      {"com\u00B2", "com\u00B2_"},
      {"nul_", "nul_"},
      {"null", "null"},
      {"COM10", "COM10"},
      {"nul x", "nul x"},
  };
  for (const auto& [typed, sanitized] : cases) {
    EXPECT_EQ(sanitize_profile_name(typed), sanitized) << typed;
    // Sanitising a second time must change nothing, so a name taken from the list can be saved
    // again and reach the same file: "nul" gives "nul_", and "nul_" stays "nul_".
    EXPECT_EQ(sanitize_profile_name(sanitized), sanitized) << typed;
  }
}

TEST_F(StoreTest, SavedProfilesUseTheSanitisedNameAndListSorted) {
  const fs::path folder = root_ / "profiles";
  Config config;
  config.ms = 42;
  EXPECT_EQ(save_profile(folder, "  my/profile:1  ", config), SaveProfileResult::Saved);
  EXPECT_TRUE(fs::is_regular_file(folder / "myprofile1.json"));
  EXPECT_EQ(load_profile(folder, "myprofile1"), config);

  // Picked to show that sorting goes by bytes, not by number or language: "10" comes before "9",
  // "Zeta" before "alpha", and É (C3 89) before é (C3 A9), both after the ASCII names.
  for (const char* name : {"Zeta", "alpha", "10", "9", "\xC3\xA9t\xC3\xA9", "\xC3\x89lan \xE6\x97\xA5"}) {
    EXPECT_EQ(save_profile(folder, name, Config{}), SaveProfileResult::Saved) << name;
  }
  EXPECT_EQ(list_profiles(folder),
            (std::vector<std::string>{"10", "9", "Zeta", "alpha", "myprofile1",
                                      "\xC3\x89lan \xE6\x97\xA5", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_TRUE(fs::is_regular_file(folder / utf8_path("\xC3\x89lan \xE6\x97\xA5.json")));
  EXPECT_EQ(load_profile(folder, "\xC3\x89lan \xE6\x97\xA5"), Config{});

  config.ms = 43;
  // The sanitised name leads to the file made from "  my/profile:1  " above, so this save
  // overwrites it and the load must give 43, not 42.
  EXPECT_EQ(save_profile(folder, "myprofile1", config), SaveProfileResult::Saved);
  EXPECT_EQ(load_profile(folder, "myprofile1"), config);
}

// Each a plain file, on Windows too: written there as NUL.json, the profile
// would go to the device and be lost.
TEST_F(StoreTest, ProfilesNamedLikeDevicesAreSavedAsPlainFiles) {
  const fs::path folder = root_ / "profiles";
  const std::pair<const char*, const char*> cases[] = {
      {"nul", "nul_"}, {"Com1", "Com1_"}, {"aux", "aux_"}, {"LPT1", "LPT1_"}, {"con", "con_"}, {"PRN", "PRN_"}};
  Config config;
  for (const auto& [typed, listed] : cases) {
    // A different ms for each profile, so that a load which reached another profile's file would
    // fail the comparison.
    ++config.ms;
    ASSERT_EQ(save_profile(folder, typed, config), SaveProfileResult::Saved) << typed;
    EXPECT_TRUE(fs::is_regular_file(folder / (std::string(listed) + ".json"))) << typed;
    EXPECT_EQ(load_profile(folder, listed), config) << typed;
  }
  EXPECT_EQ(list_profiles(folder),
            (std::vector<std::string>{"Com1_", "LPT1_", "PRN_", "aux_", "con_", "nul_"}));
  // Deletes by the listed name, with its low line, because deletion addresses the file as it is
  // listed.
  for (const auto& [typed, listed] : cases) delete_profile(folder, listed);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A file put there by other means (a folder copied from Linux) keeps its name:
// a plain file on Linux, loaded and deleted as listed; on Windows the listed
// name would open the device, so it addresses nothing there.
TEST_F(StoreTest, FilesNamedLikeDevicesAreReachedOnlyWhereTheyArePlainFiles) {
  const fs::path folder = root_ / "profiles";
  fs::create_directories(folder);
  // The preferred separator tells Windows apart at run time, so both branches are compiled on
  // every platform.
  if (fs::path::preferred_separator == '\\') {
    for (const char* listed : {"NUL", "nul", "COM1", "con.b"}) {
      EXPECT_FALSE(load_profile(folder, listed).has_value()) << listed;
      delete_profile(folder, listed);
    }
    EXPECT_TRUE(fs::is_empty(folder));
    return;
  }
  Config config;
  config.ms = 5;
  // Written directly, because save_profile would sanitise the names first: "nul" would be stored
  // as "nul_" and "COM1.b" as "COM1b".
  ASSERT_TRUE(write_config_file(folder / "nul.json", config));
  ASSERT_TRUE(write_config_file(folder / "COM1.b.json", config));
  EXPECT_EQ(list_profiles(folder), (std::vector<std::string>{"COM1.b", "nul"}));
  EXPECT_EQ(load_profile(folder, "nul"), config);
  EXPECT_EQ(load_profile(folder, "COM1.b"), config);
  delete_profile(folder, "nul");
  delete_profile(folder, "COM1.b");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(StoreTest, EmptyNamesSaveNothing) {
  // Both names sanitise to nothing. The save must stop before it makes the folder, and listing a
  // folder that does not exist gives an empty list, not an error.
  const fs::path folder = root_ / "profiles";
  EXPECT_EQ(save_profile(folder, "///", Config{}), SaveProfileResult::Skipped);
  EXPECT_EQ(save_profile(folder, "    ", Config{}), SaveProfileResult::Skipped);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(list_profiles(folder).empty());
}

TEST_F(StoreTest, FailedProfileWriteIsReported) {
  // The name is valid here, so the result must be Failed and not Skipped: a plain file stands
  // where the profile folder is needed.
  write_bytes(root_ / "profiles", "a file, not a folder");
  EXPECT_EQ(save_profile(root_ / "profiles", "name", Config{}), SaveProfileResult::Failed);
}

TEST_F(StoreTest, ListingKeepsOnlyTheLowerCaseJsonExtension) {
  const fs::path folder = root_ / "profiles";
  fs::create_directories(folder / "dir.json");
  for (const char* name : {"notes.txt", "x.JSON", ".json", "a.b.json", ".hidden.json", "plain",
                           ".config.json.tmp-abc123", "y.json.bak", "z.json"}) {
    write_bytes(folder / name, "{}");
  }
  // Only the last extension is removed, so "a.b.json" is listed as "a.b". A bare ".json" has no
  // name before the extension and is left out, while "dir" appears although it is a folder.
  EXPECT_EQ(list_profiles(folder), (std::vector<std::string>{".hidden", "a.b", "dir", "z"}));
  EXPECT_TRUE(list_profiles(root_ / "missing").empty());
}

// Bytes that are not UTF-8 on Linux, a lone surrogate on Windows.
TEST_F(StoreTest, NamesThatDoNotConvertAreListedWithReplacementCharacters) {
  const fs::path folder = root_ / "profiles";
  fs::create_directories(folder);
  const bool windows = fs::path::preferred_separator == '\\';
  const fs::path name = windows ? fs::path(std::wstring{L'b', L'a', L'd', wchar_t(0xD800), L'n', L'a',
                                                        L'm', L'e', L'.', L'j', L's', L'o', L'n'})
                                : fs::path(std::string("bad\xFFname.json"));
  // Some file systems accept only valid Unicode names, and there the case cannot be set up.
  if (!std::ofstream(folder / name).is_open()) GTEST_SKIP() << "this file system refuses the name";
  // The byte FF comes back as U+FFFD, which is EF BF BD in UTF-8. The listed name is thus valid
  // text but no longer spells the file's real name.
  EXPECT_EQ(list_profiles(folder), std::vector<std::string>{"bad\xEF\xBF\xBDname"});
  delete_profile(folder, "bad\xEF\xBF\xBDname");  // cannot name that file: nothing removed
  EXPECT_EQ(list_profiles(folder).size(), 1u);
}

// Profile hotkeys are config.json's: a profile neither writes them nor brings
// them back, while the other new settings travel with it.
TEST_F(StoreTest, ProfilesLeaveProfileHotkeysToConfigJson) {
  const fs::path folder = root_ / "profiles";
  Config config;
  config.ms = 42;
  config.hotkey_mode = HotkeyMode::Hold;
  config.stop_on_move = true;
  // The second entry has an empty profile name, which config.json must carry as well: the round
  // trip at the end of this test compares both entries.
  config.profile_hotkeys = {{"work", {true, false, false, "F1"}}, {"", {false, false, false, "F2"}}};
  Config without_hotkeys = config;
  without_hotkeys.profile_hotkeys.clear();

  ASSERT_EQ(save_profile(folder, "work", config), SaveProfileResult::Saved);
  EXPECT_EQ(read_file(folder / "work.json"), config_to_json(without_hotkeys));
  EXPECT_EQ(load_profile(folder, "work"), without_hotkeys);
  EXPECT_EQ(config.profile_hotkeys.size(), 2u);  // the caller's Config is left as it was

  // A hand-edited file: the member is read, then dropped.
  write_bytes(folder / "edited.json",
              R"({"ms": 7, "stop_on_move": true, "profile_hotkeys": {"edited": [false, false, false, "F3"]}})");
  // Equals the hand-edited file apart from its hotkey, so the comparison shows that ms and
  // stop_on_move survive when the hotkey is dropped.
  Config edited;
  edited.ms = 7;
  edited.stop_on_move = true;
  EXPECT_EQ(load_profile(folder, "edited"), edited);
  // It is still read by the usual rules: a broken one rejects the file.
  write_bytes(folder / "broken.json", R"({"ms": 7, "profile_hotkeys": {"edited": "F3"}})");
  EXPECT_FALSE(load_profile(folder, "broken").has_value());

  const fs::path path = config_dir_under(root_) / "config.json";
  ASSERT_TRUE(write_config_file(path, config));
  EXPECT_EQ(read_config_file(path), config);
}

TEST_F(StoreTest, LoadAndDeleteActOnTheListedFileOnly) {
  const fs::path folder = root_ / "profiles";
  fs::create_directories(folder / "dir.json");
  Config dotted;
  dotted.ms = 1;
  Config plain;
  plain.ms = 2;
  // Sanitising would turn "a.b" into "ab", so both files exist with different ms values. Loading
  // "a.b" must give 1; a load that sanitised its argument would give 2.
  ASSERT_TRUE(write_config_file(folder / "a.b.json", dotted));
  ASSERT_TRUE(write_config_file(folder / "ab.json", plain));
  // A valid settings file one level up. "../outside" plus ".json" would lead to it, so a load that
  // followed the path would succeed and be noticed.
  ASSERT_TRUE(write_config_file(root_ / "outside.json", plain));
  write_bytes(folder / "broken.json", "{");

  EXPECT_EQ(load_profile(folder, "a.b"), dotted);
  EXPECT_EQ(load_profile(folder, "ab"), plain);
  EXPECT_FALSE(load_profile(folder, "broken").has_value());
  EXPECT_FALSE(load_profile(folder, "missing").has_value());
  EXPECT_FALSE(load_profile(folder, "dir").has_value());
  // Names that would leave the folder or address no listed profile: parent steps with either
  // separator, an empty name, a subfolder and a drive prefix. They are refused on every platform,
  // for loading and for deleting.
  for (const char* escape : {"../outside", "..\\outside", "", "a/b", "C:outside"}) {
    EXPECT_FALSE(load_profile(folder, escape).has_value()) << escape;
    delete_profile(folder, escape);
  }
  EXPECT_TRUE(fs::exists(root_ / "outside.json"));

  delete_profile(folder, "a.b");
  EXPECT_EQ(list_profiles(folder), (std::vector<std::string>{"ab", "broken", "dir"}));
  delete_profile(folder, "dir");  // a folder is not a profile's file
  delete_profile(folder, "missing");
  // Deleting does not depend on the content: a file that fails to load can still be removed.
  delete_profile(folder, "broken");
  EXPECT_EQ(list_profiles(folder), (std::vector<std::string>{"ab", "dir"}));
  EXPECT_EQ(load_profile(folder, "ab"), plain);
}

}  // namespace
}  // namespace tavrin
