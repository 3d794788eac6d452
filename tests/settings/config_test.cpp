/*
 * Pins down how a Config and its Steps behave as plain values: what a fresh one holds, how the
 * time parts become one interval, what equality compares, and how enum values map to names and
 * back. Each test builds its own objects, so no state or order links them.
 */
#include "settings/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

namespace tavrin {
namespace {

TEST(Config, DefaultsAreTheDocumentedOnes) {
  const Config c;
  EXPECT_EQ(interval_ms(c), 100u);
  EXPECT_EQ(c.action, Action::Mouse);
  EXPECT_EQ(c.button, MouseButton::Left);
  EXPECT_EQ(c.kind, ClickKind::Single);
  EXPECT_EQ(c.key, "Space");
  EXPECT_EQ(c.target, Target::Cursor);
  EXPECT_TRUE(c.steps.empty());
  EXPECT_EQ(c.repeat, RepeatMode::Forever);
  EXPECT_EQ(c.repeat_times, 100u);
  EXPECT_EQ(c.repeat_secs, 60u);
  EXPECT_EQ(c.start_delay_s, 0u);
  EXPECT_EQ(c.hotkey_toggle, (Hotkey{false, false, false, "F6"}));
  EXPECT_EQ(c.hotkey_record, (Hotkey{false, false, false, "F8"}));
  EXPECT_FALSE(c.always_on_top);
  EXPECT_TRUE(c.dark);
  EXPECT_TRUE(c.failsafe);
  EXPECT_FALSE(c.window.has_value());
  EXPECT_EQ(c.hotkey_mode, HotkeyMode::Toggle);
  EXPECT_FALSE(c.stop_on_move);
  EXPECT_TRUE(c.profile_hotkeys.empty());
  // Config starts at -1 here while a Step starts at 0, so the two defaults are not
  // interchangeable.
  EXPECT_EQ(c.notches, -1);
  EXPECT_FALSE(c.record_keys);

  // Five values make a click.
  const Step click{3, 4, MouseButton::Right, ClickKind::Double, 5};
  // Members left out of the braces take their defaults. A member inserted before the fifth would
  // shift the values in such short lists.
  EXPECT_EQ(click.action, Action::Mouse);
  EXPECT_TRUE(click.key.empty());
  EXPECT_EQ(click.hold_ms, 0u);
  EXPECT_EQ(click.notches, 0);
}

TEST(Config, IntervalIsNeverZeroAndSumsTheParts) {
  Config c;
  c.ms = 0;
  // All parts are now zero, and the sum of 0 is raised to 1 ms.
  EXPECT_EQ(interval_ms(c), 1u);
  c.hours = 23;
  c.mins = 59;
  c.secs = 59;
  c.ms = 999;
  // 82,800,000 + 3,540,000 + 59,000 + 999 ms.
  EXPECT_EQ(interval_ms(c), 86'399'999u);

  // Parts from a hand-edited file far beyond the ranges: the interval is as
  // long as it gets, never a short one wrapped round.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Starting afresh drops the 23:59:59 set above, so only the parts set next count.
  c = Config{};
  c.mins = 1;
  c.ms = kMax;  // wrapping, 59,999 ms
  EXPECT_EQ(interval_ms(c), kMax);
  c = Config{};
  c.hours = 5'124'095'576'031;  // × 3,600,000 wraps to about 34 minutes
  EXPECT_EQ(interval_ms(c), kMax);
}

TEST(Config, EqualityLooksAtOrderCaseAndDeepCopies) {
  Config a;
  a.steps = {{1, 2, MouseButton::Left, ClickKind::Single, 0},
             {3, 4, MouseButton::Right, ClickKind::Double, 5}};
  Config b = a;
  EXPECT_EQ(a, b);
  // Both steps differ in value, so the swap changes nothing but their order.
  std::swap(b.steps[0], b.steps[1]);
  EXPECT_NE(a, b);

  Config copy = a;
  copy.steps.pop_back();
  // The copy owns its steps: shortening it leaves both in the source.
  EXPECT_EQ(a.steps.size(), 2u);

  Config lower = a;
  lower.hotkey_toggle.key = "f6";
  EXPECT_NE(a, lower);

  const Step key{0, 0, MouseButton::Left, ClickKind::Single, 0, Action::Key, "A", 10};
  // The members after delay_ms count too.
  Step other = key;
  // Each case starts again from key, so exactly one member differs and an equality that skips it
  // fails here.
  other.action = Action::Scroll;
  EXPECT_NE(other, key);
  other = key;
  other.key = "B";
  EXPECT_NE(other, key);
  other = key;
  other.hold_ms = 11;
  EXPECT_NE(other, key);
  other = key;
  other.notches = 1;
  EXPECT_NE(other, key);
}

TEST(Config, VariantNamesFollowOrdinals) {
  EXPECT_EQ(variant_name(MouseButton::Middle), "Middle");
  // The cast ties the name to the number 2, so reordering the enumerators fails even if every name
  // stays right.
  EXPECT_EQ(variant_name(static_cast<MouseButton>(2)), "Middle");
  EXPECT_EQ(variant_name(ClickKind::Triple), "Triple");
  EXPECT_EQ(variant_name(Target::Sequence), "Sequence");
  EXPECT_EQ(variant_name(RepeatMode::Duration), "Duration");
  EXPECT_EQ(variant_name(Action::Key), "Key");
  EXPECT_EQ(variant_name(static_cast<Action>(2)), "Scroll");
  EXPECT_EQ(variant_named<Action>("Scroll"), Action::Scroll);
  // Lookup is by exact case, and an unknown name gives an empty optional rather than a fallback
  // value.
  EXPECT_FALSE(variant_named<Action>("scroll").has_value());
  EXPECT_EQ(variant_name(HotkeyMode::Hold), "Hold");
  EXPECT_EQ(variant_named<HotkeyMode>("Toggle"), HotkeyMode::Toggle);
  EXPECT_FALSE(variant_named<HotkeyMode>("hold").has_value());
}

// The chooser lists them and files name them: each once, none empty.
TEST(Config, KeyActionNamesAreDistinct) {
  // A set drops duplicates, so equal sizes below mean that no name repeats.
  const std::set<std::string_view> names(kKeyActionNames.begin(), kKeyActionNames.end());
  EXPECT_EQ(names.size(), kKeyActionNames.size());
  EXPECT_FALSE(names.contains(""));
  EXPECT_EQ(kKeyActionNames.front(), "Space");
  EXPECT_EQ(kKeyActionNames.back(), "F12");
}

}  // namespace
}  // namespace tavrin
