#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/settings_folder.h"

namespace tavrin::platform {
namespace {

// Sets or clears an environment variable for one test, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixSettingsFolder, UsesAnAbsoluteXdgConfigHomeElseHomeDotConfig) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::filesystem::path> base;
  };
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
