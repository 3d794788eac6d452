// The part of the window that is the same on every tab: the main button, the
// status row, the hotkey and Wayland warnings, the tab bar, and the scroll area
// holding the current tab's body. Drawn anew every frame; keeps no state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "engine/engine_shared.h"
#include "platform/geometry.h"
#include "settings/config.h"

namespace tavrin {

class Application;

inline constexpr const char* kHotkeyWarning =
    "Hotkeys need permission. macOS: System Settings \u2192 Privacy & Security \u2192 "
    "Accessibility \u2192 allow Tavrin, then reopen it.";
// Shown for as long as the program runs in a Wayland session, where its
// synthetic clicks and keys reach only X11 programs and the hotkeys are seen
// only while an X11 window has the focus.
inline constexpr const char* kWaylandWarning =
    "Wayland session: clicks and hotkeys work only with X11 programs \u2014 log in to an X11 "
    "session to use them everywhere.";

// "Start (F6)", "Stop (F6)" or "Stop recording (F8)": recording wins over running.
std::string main_button_text(const Config& config, bool running, bool recording);

// "Starting in 2.5s…": seconds with exactly one decimal, as a 32-bit float.
std::string countdown_text(float seconds_left);
// "Running · 42 · 9.8/s · 4s". The rate is count ÷ elapsed once more than 0.2 s
// have passed, 0 before; one decimal. Elapsed is written to whole seconds.
std::string running_text(std::uint64_t count, double elapsed_seconds);
// "X 10  Y 20" (two blanks before the Y).
std::string pointer_text(platform::ScreenPoint pointer);
// The read-out while the chosen window is not found: no position to show.
inline constexpr std::string_view kNoPointerText = "X —  Y —";

// What the status row shows and whether in the run colour (green) or weak.
struct StatusLine {
  std::string text;
  bool run_colour = false;
};

// Chooses the status text at `now`: the countdown while a start delay runs,
// the run's counters while running, else the status text. Reads running and
// count atomically and countdown_until, run_started and status under their own
// locks, one at a time. Any thread.
StatusLine status_line(EngineShared& shared, Clock::time_point now);

// Draws the whole central panel (the window's contents) for one frame.
// `busy`: a run or a recording is active, as read at the start of the frame.
// May change app.tab; a click on the main button ends a recording, or hands
// the live settings to the engine and toggles the run. Window thread only.
void draw_chrome(Application& app, bool busy);

}  // namespace tavrin
