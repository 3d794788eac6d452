/*
 * Draws the body of the Clicker tab and edits the live settings in place, section by section, anew
 * each frame. A widget gets the current value and reports a choice, which is written straight back
 * to the Config, so rows drawn later in the frame already follow it. Application::update hands the
 * Config to the engine after drawing, except during a recording. Screen picks are merely started
 * here; their results reach the Config through update in a later frame.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "engine/actions.h"
#include "engine/window_target.h"
#include "ui/tab_bodies.h"
#include "ui/widgets.h"

namespace tavrin {

namespace {

// The order must match the values of MouseButton: action_rows casts the enum to an index into this
// list and casts the picked index back.
constexpr std::array<std::string_view, 3> kButtonEntries = {"Left button", "Right button",
                                                            "Middle button"};
// Tied to the values of ClickKind in the same way as kButtonEntries is to MouseButton.
constexpr std::array<std::string_view, 3> kKindEntries = {"Single click", "Double click",
                                                          "Triple click"};

// In points; scaled with points() where it is used.
constexpr float kKeyListMaxHeight = 260.0f;
// Leaves the cursor on the same line, so the caller must draw the widget that the label belongs to
// next. The alignment puts the text on the baseline of framed fields.
void label(const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine();
}

void interval_rows(Config& config) {
  interval_field(config.hours, "h", 23);
  ImGui::SameLine();
  interval_field(config.mins, "min", 59);
  ImGui::SameLine();
  interval_field(config.secs, "s", 59);
  ImGui::SameLine();
  interval_field(config.ms, "ms", 999);

  label("Random extra delay");
  number_field("##random_ms", config.random_ms, 0, 60'000, 0.25f, "%llu ms");
  ImGui::SameLine();
  // interval_ms is never 0, but the read-out must not divide by zero whatever
  // it is handed.
  const std::uint64_t interval = interval_ms(config);
  // The rate cannot exceed 1000.0, as the divisor is at least 1, so the text fits. An interval of
  // 250 ms shows 4.0 per second.
  char rate[64];
  std::snprintf(rate, sizeof rate, "≈ %.1f per second",
                1000.0 / static_cast<double>(interval == 0 ? 1 : interval));
  ImGui::AlignTextToFramePadding();
  weak_label(rate);
}

// Shows the fields of the chosen action alone, but leaves the settings of the others untouched, so
// switching back finds them as they were.
void action_rows(Config& config) {
  if (radio("Mouse click", config.action == Action::Mouse)) {
    config.action = Action::Mouse;
  }
  ImGui::SameLine();
  if (radio("Key press", config.action == Action::Key)) config.action = Action::Key;
  ImGui::SameLine();
  if (radio("Scroll", config.action == Action::Scroll)) config.action = Action::Scroll;

  if (config.action == Action::Scroll) {
    notches_field("##notches", config.notches);
    return;  // a turn of the wheel is not held
  }
  if (config.action == Action::Key) {
    label("Key");
    // The list shows the name stored in the settings and returns an index into kKeyActionNames; a
    // negative result means nothing was picked this frame and the key stays.
    const int picked = chooser("##key", config.key.c_str(), kKeyActionNames,
                               index_of(config.key, kKeyActionNames), 0.0f, points(kKeyListMaxHeight));
    if (picked >= 0) config.key = std::string(kKeyActionNames[static_cast<std::size_t>(picked)]);
  } else {
    const std::string button_text = std::string(variant_name(config.button)) + " button";
    int picked =
        chooser("##btn", button_text.c_str(), kButtonEntries, static_cast<int>(config.button));
    if (picked >= 0) config.button = static_cast<MouseButton>(picked);
    ImGui::SameLine();
    const std::string kind_text = std::string(variant_name(config.kind)) + " click";
    picked = chooser("##kind", kind_text.c_str(), kKindEntries, static_cast<int>(config.kind));
    if (picked >= 0) config.kind = static_cast<ClickKind>(picked);
  }

  label("Hold down for");
  number_field("##hold_ms", config.hold_ms, 0, 600'000, 0.25f, "%llu ms");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  weak_label("0 = normal click");

  // The user's hold and the run's presses would be one key: such a run does
  // not start.
  if (config.hotkey_mode == HotkeyMode::Hold && presses_hotkey_key(config, config.hotkey_toggle)) {
    // Just a warning, the settings are not changed. Application::start_requested_profile uses the
    // same test and text when it refuses a held profile start.
    warning_wrapped(hold_refusal_text(config.hotkey_toggle));
  }
}

// The target decides which rows follow. Nothing here is cleared on a switch, so the fixed point
// and the steps survive a change of target.
void position_rows(Config& config, Tab& tab, EngineShared& engine) {
  if (radio("Where the cursor is", config.target == Target::Cursor)) {
    config.target = Target::Cursor;
  }
  ImGui::SameLine();
  if (radio("Fixed point", config.target == Target::Fixed)) {
    config.target = Target::Fixed;
  }
  ImGui::SameLine();
  if (radio("Sequence", config.target == Target::Sequence)) {
    config.target = Target::Sequence;
  }

  if (config.target == Target::Fixed) {
    label("X");
    // The full signed range is allowed because a screen to the left of or above the main one has
    // negative coordinates.
    number_field("##fixed_x", config.fixed_x, kI32Min, kI32Max, 0.25f, "%d");
    ImGui::SameLine();
    label("Y");
    number_field("##fixed_y", config.fixed_y, kI32Min, kI32Max, 0.25f, "%d");
    ImGui::SameLine();
    const bool pending = engine.pick_target.load() == kPickFixedPoint;
    // The id stays the same while the text changes.
    if (button(pending ? "Click on screen…###pick" : "Pick location###pick")) {
      // Returns before there is a point. Application::update copies the coordinates into fixed_x
      // and fixed_y once the engine publishes a pick with a new token.
      engine.begin_pick(kPickFixedPoint);
    }
  } else if (config.target == Target::Sequence) {
    const std::string count = std::to_string(config.steps.size()) + " steps";
    label(count.c_str());
    // The tab bar and the choice of body are already done for this frame, so the Sequence tab
    // appears with the next one.
    if (button("Edit sequence")) tab = Tab::Sequence;
  }

  // The offset applies to targets with stored points; with the cursor as target there is no such
  // point, and the row is hidden.
  if (config.target == Target::Fixed || config.target == Target::Sequence) {
    label("Random offset");
    number_field("##jitter_px", config.jitter_px, 0u, 200u, 0.25f, "%u px");
  }
}

// Both limits stay visible in every mode and are greyed out unless their mode is chosen, so their
// values can be read before switching and are kept afterwards.
void repeat_rows(Config& config) {
  if (radio("Until stopped", config.repeat == RepeatMode::Forever)) {
    config.repeat = RepeatMode::Forever;
  }
  ImGui::SameLine();
  // The radio has an ID but no visible text: the number field beside it, ending in "times", serves
  // as its caption. It is drawn outside the disabled block so that it can still be chosen.
  if (radio("##times", config.repeat == RepeatMode::Times)) {
    config.repeat = RepeatMode::Times;
  }
  ImGui::SameLine();
  // The condition is passed in rather than wrapped around the call, so that each BeginDisabled
  // meets its EndDisabled in every mode.
  ImGui::BeginDisabled(config.repeat != RepeatMode::Times);
  number_field("##repeat_times", config.repeat_times, 1, 10'000'000, 0.25f, "%llu times");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (radio("##duration", config.repeat == RepeatMode::Duration)) {
    config.repeat = RepeatMode::Duration;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(config.repeat != RepeatMode::Duration);
  // At most 86,400 s, which is 24 hours; the lower bound of 1 rules out a run of no length.
  number_field("##repeat_secs", config.repeat_secs, 1, 86'400, 0.25f, "%llu s");
  ImGui::EndDisabled();

  label("Start delay");
  number_field("##start_delay_s", config.start_delay_s, 0, 60, 0.25f, "%llu s");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  weak_label("time to move the mouse into place");
}

// Where a run's input goes: the whole screen, or one window in the background.
void send_to_rows(Config& config, EngineShared& engine) {
  // An empty config.window stands for the whole screen; there is no separate setting for it.
  const std::string where = config.window ? window_label(*config.window) : "The whole screen";
  ImGui::AlignTextToFramePadding();
  // A title is any text of another program: its glyphs are asked for, and a
  // long one is cut to the section (whole in a tooltip).
  fitted_label(where, ImGui::GetContentRegionAvail().x);

  const bool pending = engine.pick_target.load() == kPickWindow;
  // The id stays the same while the text changes.
  const char* pick_label = pending ? "Click a window…###pick_window" : "Pick window###pick_window";
  // As with the fixed point, this just starts the pick; Application::update moves the picked
  // window into config.window later.
  if (button(pick_label)) engine.begin_pick(kPickWindow);
  if (config.window) {
    wrap_same_line(button_width("Whole screen"));
    // The text above was built before this click, so it changes to "The whole screen" in the next
    // frame.
    if (button("Whole screen")) config.window.reset();
  }
}

}  // namespace

// Runs inside tab_body's disabled block, so these controls cannot be used while a run or a
// recording is active.
void clicker_tab(Config& config, Tab& tab, EngineShared& engine, const UiFonts& fonts) {
  draw_section(fonts, "Click interval", [&] { interval_rows(config); });
  vspace(kSectionGap);
  draw_section(fonts, "Action", [&] { action_rows(config); });
  vspace(kSectionGap);
  // Tested after the Action section, so switching the action shows or hides
  // this section in the same frame.
  if (config.action != Action::Key) {
    draw_section(fonts, "Click position", [&] { position_rows(config, tab, engine); });
    vspace(kSectionGap);
  }
  draw_section(fonts, "Repeat", [&] { repeat_rows(config); });
  vspace(kSectionGap);
  draw_section(fonts, "Send to", [&] { send_to_rows(config, engine); });
  vspace(kSectionGap);
}

}  // namespace tavrin
