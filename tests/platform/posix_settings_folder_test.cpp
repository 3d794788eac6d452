/*
 * Drives user_settings_base() through pairs of XDG_CONFIG_HOME and HOME values and compares the
 * folder it returns, or nullopt, with the expected one.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"

#include "platform/settings_folder.h"

namespace tavrin::platform {
namespace {

TEST(PosixSettingsFolder, UsesAnAbsoluteXdgConfigHomeElseHomeDotConfig) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::filesystem::path> base;
  };
  // A relative XDG value counts as little as an empty or unset one, so relative/xdg with
  // HOME=/home/u gives /home/u/.config. When HOME is empty or unset as well, there is no folder.
  const Case cases[] = {
      {"/tmp/xdg", "/home/u", std::filesystem::path("/tmp/xdg")},
      {"relative/xdg", "/home/u", std::filesystem::path("/home/u/.config")},
      {"", "/home/u", std::filesystem::path("/home/u/.config")},
      {nullptr, "/home/u", std::filesystem::path("/home/u/.config")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_settings_base(), c.base)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace tavrin::platform
