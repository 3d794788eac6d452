#include <cstdlib>
#include <random>
#include <string>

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

}  // namespace
}  // namespace tavrin
