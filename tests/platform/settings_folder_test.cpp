/*
 * Requires user_settings_base() to find a folder in the test run's own environment, an absolute
 * one.
 */
#include "platform/settings_folder.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

TEST(SettingsFolder, IsAnAbsolutePathWhenPresent) {
  const auto base = user_settings_base();
  ASSERT_TRUE(base.has_value());
  EXPECT_TRUE(base->is_absolute()) << base->string();
}

}  // namespace
}  // namespace tavrin::platform
