#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/store.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The store's own folder lookups, redirected through XDG_CONFIG_HOME.
class PosixStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    base_ = fs::temp_directory_path() / ("tavrin-xdg-test-" + std::to_string(random()));
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
  }
  void TearDown() override {
    old_xdg_ ? ::setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path base_;
  std::optional<std::string> old_xdg_;
};

TEST_F(PosixStoreTest, SettingsAndProfilesLiveBelowTheConfigHome) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  EXPECT_EQ(config_path(), dir / "config.json");
  EXPECT_EQ(error_log_path(), dir / "error.log");

  EXPECT_EQ(load_config(), Config{});  // nothing there yet
  EXPECT_FALSE(fs::exists(base_));     // and nothing created by looking
  Config config;
  config.failsafe = false;
  ASSERT_TRUE(save_config(config));
  EXPECT_TRUE(fs::is_regular_file(dir / "config.json"));
  EXPECT_EQ(load_config(), config);

  EXPECT_TRUE(list_profiles().empty());
  EXPECT_EQ(save_profile(" work ", config), SaveProfileResult::Saved);
  EXPECT_TRUE(fs::is_regular_file(dir / "profiles" / "work.json"));
  EXPECT_EQ(list_profiles(), std::vector<std::string>{"work"});
  EXPECT_EQ(load_profile("work"), config);
  delete_profile("work");
  EXPECT_TRUE(list_profiles().empty());
}

TEST_F(PosixStoreTest, WithoutABaseNothingIsReadOrWritten) {
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::optional<std::string> old_home = home ? std::optional<std::string>(home) : std::nullopt;
  ::unsetenv("HOME");
  EXPECT_FALSE(config_path().has_value());
  EXPECT_EQ(load_config(), Config{});
  EXPECT_FALSE(save_config(Config{}));
  EXPECT_EQ(save_profile("work", Config{}), SaveProfileResult::Skipped);
  EXPECT_TRUE(list_profiles().empty());
  EXPECT_FALSE(load_profile("work").has_value());
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// Settings kept in another folder (a dotfiles repository) and linked into the
// configuration folder: saving changes the linked file and leaves each link a link.
TEST_F(PosixStoreTest, SavingWritesThroughLinksIntoTheFileTheyName) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  const fs::path repo = base_ / "dotfiles";
  fs::create_directories(dir / "profiles");
  fs::create_directories(repo);
  for (const char* name : {"config.json", "work.json", "chained.json"}) {
    std::ofstream(repo / name) << "{}";
  }
  struct LinkCase {
    fs::path link;
    fs::path points_to;  // as written in the link
    fs::path file;       // the file that must hold the settings
  };
  const LinkCase cases[] = {
      {dir / "config.json", "../../../dotfiles/config.json", repo / "config.json"},
      {dir / "profiles" / "work.json", repo / "work.json", repo / "work.json"},
      {dir / "profiles" / "chained.json", "hop.json", repo / "chained.json"},
      {dir / "profiles" / "hop.json", "../../../../dotfiles/chained.json", repo / "chained.json"},
      {dir / "profiles" / "fresh.json", repo / "fresh.json", repo / "fresh.json"},  // dangling
  };
  for (const LinkCase& c : cases) fs::create_symlink(c.points_to, c.link);

  Config config;
  config.ms = 321;
  ASSERT_TRUE(save_config(config));
  for (const char* name : {"work", "chained", "fresh"}) {
    EXPECT_EQ(save_profile(name, config), SaveProfileResult::Saved) << name;
  }
  for (const LinkCase& c : cases) {
    ASSERT_TRUE(fs::is_symlink(c.link)) << c.link << " was replaced by a plain file";
    EXPECT_EQ(fs::read_symlink(c.link), c.points_to);
    EXPECT_EQ(read_config_file(c.file), config) << c.file;
  }
  EXPECT_EQ(load_config(), config);
  EXPECT_EQ(list_profiles(), (std::vector<std::string>{"chained", "fresh", "hop", "work"}));
  // The temporary files went to the linked files' folder and are gone.
  EXPECT_EQ(entries(repo), (std::vector<fs::path>{"chained.json", "config.json", "fresh.json",
                                                  "work.json"}));
  EXPECT_EQ(entries(dir), (std::vector<fs::path>{"config.json", "profiles"}));

  // A loop names no file: nothing is written and the links stay.
  fs::create_symlink("loop-b.json", dir / "profiles" / "loop-a.json");
  fs::create_symlink("loop-a.json", dir / "profiles" / "loop-b.json");
  EXPECT_EQ(save_profile("loop-a", config), SaveProfileResult::Failed);
  EXPECT_EQ(fs::read_symlink(dir / "profiles" / "loop-a.json"), "loop-b.json");
  EXPECT_EQ(entries(dir / "profiles").size(), 6u);
}

// The settings folder itself linked into a repository that lacks it yet: the
// folder the link names is made, the link stays, and the file lands there.
// Links that lead into each other end the walk without a write.
TEST_F(PosixStoreTest, FoldersNamedByLinksAreMadeWhereTheLinksPoint) {
  const fs::path repo = base_ / "dotfiles";
  fs::create_directories(base_);
  fs::create_symlink("dotfiles/tavrin", base_ / "tavrin");
  Config config;
  config.ms = 77;
  ASSERT_TRUE(save_config(config));
  EXPECT_TRUE(fs::is_symlink(base_ / "tavrin"));
  EXPECT_EQ(read_config_file(repo / "tavrin" / "Tavrin" / "config" / "config.json"), config);
  EXPECT_EQ(save_profile("work", config), SaveProfileResult::Saved);
  EXPECT_EQ(read_config_file(repo / "tavrin" / "Tavrin" / "config" / "profiles" / "work.json"), config);

  fs::remove(base_ / "tavrin");
  fs::create_symlink("loop-b", base_ / "tavrin");
  fs::create_symlink("tavrin/x", base_ / "loop-b");
  EXPECT_FALSE(create_folders(base_ / "tavrin" / "Tavrin" / "config"));
  EXPECT_FALSE(save_config(config));
  EXPECT_TRUE(fs::is_symlink(base_ / "tavrin"));
}

// A private file stays private: the new file takes the old one's permission
// bits, owner and group. A file saved for the first time follows the umask.
TEST_F(PosixStoreTest, SavingKeepsTheFilePermissionsAndOwner) {
  const fs::path dir = base_ / "tavrin" / "Tavrin" / "config";
  fs::create_directories(dir);
  const fs::path path = dir / "config.json";
  Config config;
  ASSERT_TRUE(save_config(config));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);

  // Only root may give a file away, so only root can see the owner carried over.
  const bool may_chown = ::geteuid() == 0;
  for (const mode_t mode : {0600, 0640, 0444, 0604, 02660}) {
    if (may_chown) {
      ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    config.ms += 1;
    ASSERT_TRUE(save_config(config)) << std::oct << mode;
    EXPECT_EQ(load_config(), config);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    if (may_chown) {
      EXPECT_EQ(info.st_uid, 4321u);
      EXPECT_EQ(info.st_gid, 8765u);
    }
  }

  // Through a link, the linked file keeps its bits and the link stays a link.
  const fs::path secret = base_ / "secret.json";
  std::ofstream(secret) << "{}";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::remove(path);
  fs::create_symlink(secret, path);
  ASSERT_TRUE(save_config(config));
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600);
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read_config_file(secret), config);
}

// A file name holds at most 255 bytes. Saving goes through a temporary file
// beside the profile, which must not need a longer name than the profile's own.
TEST_F(PosixStoreTest, ProfilesWithTheLongestFileNamesSave) {
  const fs::path folder = base_ / "profiles";
  std::string two_byte_characters;
  for (int i = 0; i < 125; ++i) two_byte_characters += "\xC3\xA9";  // é
  struct Case {
    std::string name;
    SaveProfileResult result;
  };
  const Case cases[] = {
      {std::string(250, 'a'), SaveProfileResult::Saved},  // "<name>.json" is 255 bytes
      {two_byte_characters, SaveProfileResult::Saved},     // 250 bytes too
      {std::string(251, 'b'), SaveProfileResult::Failed},  // no such file can exist
  };
  for (const Case& c : cases) {
    Config config;
    config.key = c.name;
    EXPECT_EQ(save_profile(folder, c.name, config), c.result) << c.name;
    if (c.result == SaveProfileResult::Saved) {
      EXPECT_EQ(list_profiles(folder), std::vector<std::string>{c.name});
      EXPECT_EQ(load_profile(folder, c.name), config);
      delete_profile(folder, c.name);
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "a file is left after saving " << c.name;
  }
}

}  // namespace
}  // namespace tavrin
