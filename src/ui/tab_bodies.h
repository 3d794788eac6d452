// The bodies of the three tabs and their parts. The chrome draws the current
// tab's body each frame. Window thread only; each takes what it edits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_shared.h"
#include "ui/application.h"
#include "ui/hotkey_capture.h"
#include "window/ui_fonts.h"
#include "settings/config.h"

namespace tavrin {

// Clicker tab: interval, action, click position (mouse only) and repeat.
// "Edit sequence" sets `tab`; "Pick location" arms a fixed-point pick.
void clicker_tab(Config& config, Tab& tab, EngineShared& engine, const UiFonts& fonts);

// Sequence tab: the intro, the recording and pick buttons, the capture counter and
// the step grid. Stays enabled during a run or recording.
void sequence_tab(Config& config, EngineShared& engine, const UiFonts& fonts, HotkeyCapture& capture);

// What the step grid's buttons asked for this frame, as 0-based positions.
// Applied by the caller after the grid: first the move, then the removal.
struct StepRequests {
  std::optional<std::pair<std::size_t, std::size_t>> move;  // swap these two
  std::optional<std::size_t> removal;
};

// What the step grid edits with beside the steps: a key step's key may be set
// by pressing it.
struct StepEditing {
  HotkeyCapture& capture;
  EngineShared& engine;
  const UiFonts& fonts;
};

// The grid of steps, one row per step, editing each in place: its kind
// (click, key or scroll) and what that kind needs. Up/Down/Del only record a
// request (a later click of the same kind replaces an earlier one).
StepRequests step_grid(std::vector<Step>& steps, StepEditing& editing);

// Settings tab: hotkeys, window options, the profiles panel and the version row.
void settings_tab(Application& app);

// One row that edits the start/stop or the record hotkey of `config` in
// place: Ctrl, Shift, Alt, the field that takes the next press, and the list
// of key names beside it. `row_id` keeps the widgets of two editors apart. A
// key from the list that a profile's hotkey holds is refused with a status
// (hotkey_clash).
void hotkey_editor(const char* row_id, HotkeyField::Kind kind, Config& config, HotkeyCapture& capture,
                   EngineShared& engine, const UiFonts& fonts);

// The rows of the Profiles section: name field and Save, one row per profile with
// its hotkey, Load and Delete, and "Reset all settings". Does the file work
// within the frame. Only listed profiles keep a hotkey.
void profiles_panel(Config& config, std::string& profile_name, std::vector<std::string>& profiles,
                    EngineShared& engine, const UiFonts& fonts, HotkeyCapture& capture);

// Loads the listed profile `name` into `config`, as its Load button does:
// the whole Config but the profiles' hotkeys, `profile_name` and the status
// "Loaded profile". False, with nothing changed, when it cannot be read.
bool load_listed_profile(Config& config, std::string& profile_name, const std::string& name,
                         EngineShared& engine);

}  // namespace tavrin
