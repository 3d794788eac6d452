#include "ui/chrome.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string_view>
#include <utility>

#include <imgui_internal.h>

#include "engine/key_names.h"
#include "ui/application.h"
#include "ui/tab_bodies.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "platform/desktop_session.h"

namespace tavrin {

namespace {

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

ImVec4 weak_colour() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }

// The main button: starts and stops runs, ends recordings.
void main_button(Application& app) {
  EngineShared& shared = *app.engine;
  const bool running = shared.running.load();
  const bool recording = shared.recording.load();
  const ImU32 fill = (running || recording) ? kRed : kGreen;
  const float rounding = points(10.0f);

  ImGui::PushFont(app.fonts.button);
  // A long hotkey label in a narrow window is cut with "…" rather than at the
  // edge. A fixed ID: the label changes with the state, the widget stays the same.
  const std::string text = main_button_text(app.config, running, recording);
  const std::string shown =
      fit_text(text, ImGui::GetContentRegionAvail().x - 2.0f * ImGui::GetStyle().FramePadding.x);
  const std::string label = shown + "###main_button";
  ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(-FLT_MIN, points(46.0f)));
  hovered_outline(rounding);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  if (shown != text) whole_text_tooltip(text);

  if (!clicked) return;
  if (recording) {
    shared.end_recording();
  } else {
    // The run must use what the window shows now, not last frame's hand-over.
    shared.config.set(app.config);
    shared.toggle();
  }
}

// The status text on the left, the pointer read-out at the right edge. A status
// too long for the room between them is cut with "…".
void status_row(Application& app) {
  const std::string pointer =
      app.engine->window_missing.load() ? std::string(kNoPointerText) : pointer_text(app.engine->pointer.get());
  ImGui::PushFont(app.fonts.mono);
  const float width = ImGui::CalcTextSize(pointer.c_str()).x;
  ImGui::PopFont();
  const float right = ImGui::GetWindowContentRegionMax().x;

  const StatusLine line = status_line(*app.engine, app.clock());
  const float room = right - width - ImGui::GetStyle().ItemSpacing.x - ImGui::GetCursorPosX();
  ImGui::PushStyleColor(ImGuiCol_Text, line.run_colour ? ImGui::ColorConvertU32ToFloat4(kGreen) : weak_colour());
  fitted_label(line.text, room);
  ImGui::PopStyleColor();

  ImGui::PushFont(app.fonts.mono);
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
  ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
  ImGui::TextUnformatted(pointer.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Escape in a flattened scroll area (the tab body, the step list) hands the
// focus to the area itself, which is no control and leaves no focus scope, and
// Escape at the top level drops the focus: either way ImGui's Tab then has
// nothing to go on from and does nothing until the next click. This starts Tab
// over at the first control, as in a new window. Before the panel is begun.
void restart_stalled_tabbing() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.NavWindow == nullptr || g.ActiveId != 0) return;
  bool stalled = g.NavId == 0;
  for (const ImGuiWindow* window : g.Windows) {
    if ((window->Flags & ImGuiWindowFlags_NavFlattened) != 0 && window->ChildId == g.NavId) stalled = true;
  }
  if (!stalled) return;
  ImGuiWindow* root = g.NavWindow->RootWindowForNav;
  if (g.NavWindow != root) ImGui::FocusWindow(root);
  g.NavId = 0;
  g.NavFocusScopeId = root->NavRootFocusScopeId;
  g.NavDisableHighlight = true;  // Tab from no highlight goes to the first control
}

// The keys of the vocabulary that ImGui's keyboard navigation and text fields
// act on; a hotkey may name one of them in a hand-edited file.
constexpr std::pair<std::string_view, ImGuiKey> kNavigationKeys[] = {
    {"Space", ImGuiKey_Space},   {"Enter", ImGuiKey_Enter},       {"Tab", ImGuiKey_Tab},
    {"Escape", ImGuiKey_Escape}, {"Up", ImGuiKey_UpArrow},        {"Down", ImGuiKey_DownArrow},
    {"Left", ImGuiKey_LeftArrow}, {"Right", ImGuiKey_RightArrow}, {"PageUp", ImGuiKey_PageUp},
    {"PageDown", ImGuiKey_PageDown}, {"Home", ImGuiKey_Home},     {"End", ImGuiKey_End},
    {"Delete", ImGuiKey_Delete}, {"Backspace", ImGuiKey_Backspace}};

// The hotkeys act through the device poller whatever has the keyboard focus.
// A hotkey on a key that the focused control would also act on (Space on the
// focused main button would toggle the run a second time) is locked away from
// ImGui while the hotkey's modifiers are held. Set every frame: a lock made now
// holds for a press that the next frame brings.
void keep_hotkeys_from_controls(const Config& config) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiID owner = ImGui::GetID("##hotkeys");
  for (const Hotkey* hotkey : {&config.hotkey_toggle, &config.hotkey_record}) {
    if (hotkey->ctrl != io.KeyCtrl || hotkey->shift != io.KeyShift || hotkey->alt != io.KeyAlt) continue;
    for (const auto& [name, key] : kNavigationKeys) {
      if (hotkey->key == name) ImGui::SetKeyOwner(key, owner, ImGuiInputFlags_LockUntilRelease);
    }
  }
}

// A warning in red, wrapped at the panel's right edge.
void warning_row(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kRed);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void tab_bar(Application& app) {
  static constexpr const char* kNames[] = {"Clicker", "Sequence", "Settings"};
  static constexpr Tab kTabs[] = {Tab::Clicker, Tab::Sequence, Tab::Settings};
  ImGui::PushFont(app.fonts.tab);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    const bool selected = app.tab == kTabs[i];
    if (selected) ImGui::PushStyleColor(ImGuiCol_Text, selection_stroke_colour());
    if (ImGui::Selectable(kNames[i], selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(kNames[i]))) {
      app.tab = kTabs[i];
    }
    hovered_outline(0.0f);
    if (selected) ImGui::PopStyleColor();
  }
  ImGui::PopFont();
}

void show_tab_body(Application& app) {
  switch (app.tab) {
    case Tab::Clicker:
      clicker_tab(app.config, app.tab, *app.engine, app.fonts);
      break;
    case Tab::Sequence:
      sequence_tab(app.config, *app.engine, app.fonts, app.capture);
      break;
    case Tab::Settings:
      settings_tab(app);
      break;
  }
}

void tab_body(Application& app, bool busy) {
  // The Sequence tab stays usable during a run: its list is what the run plays.
  const bool enabled = app.tab == Tab::Sequence || !busy;
  ImGui::BeginDisabled(!enabled);
  // Flattened: Tab and Shift+Tab go on from the tab bar into the body and back,
  // instead of stopping at the scroll area's edge.
  ImGui::BeginChild("##tab_body", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
  show_tab_body(app);
  ImGui::EndChild();
  ImGui::EndDisabled();
}

}  // namespace

std::string main_button_text(const Config& config, bool running, bool recording) {
  if (recording) return "Stop recording (" + hotkey_label(config.hotkey_record) + ")";
  if (running) return "Stop (" + hotkey_label(config.hotkey_toggle) + ")";
  return "Start (" + hotkey_label(config.hotkey_toggle) + ")";
}

std::string countdown_text(float seconds_left) {
  return "Starting in " + format("%.1f", seconds_left) + "s\u2026";
}

std::string running_text(std::uint64_t count, double elapsed_seconds) {
  const double rate = elapsed_seconds > 0.2 ? static_cast<double>(count) / elapsed_seconds : 0.0;
  return "Running \u00b7 " + std::to_string(count) + " \u00b7 " + format("%.1f", rate) + "/s \u00b7 " +
         format("%.0f", elapsed_seconds) + "s";
}

std::string pointer_text(platform::ScreenPoint pointer) {
  return "X " + std::to_string(pointer.x) + "  Y " + std::to_string(pointer.y);
}

StatusLine status_line(EngineShared& shared, Clock::time_point now) {
  if (!shared.running.load()) return {shared.status.get(), false};
  if (const auto until = shared.countdown_until.get()) {
    const float left = *until > now ? std::chrono::duration<float>(*until - now).count() : 0.0f;
    return {countdown_text(left), true};
  }
  const std::uint64_t count = shared.count.load();
  const auto started = shared.run_started.get();
  // A start later than now (a clock read just before the engine wrote it)
  // counts as no time at all.
  const double elapsed =
      started && now > *started ? std::chrono::duration<double>(now - *started).count() : 0.0;
  return {running_text(count, elapsed), true};
}

void draw_chrome(Application& app, bool busy) {
  // The central panel: the whole window, the style's 8-point margins.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  restart_stalled_tabbing();
  // The panel's background is left unfilled (ImGui skips a transparent fill,
  // but keeps the border that NoBackground would drop): the renderer clears
  // the window to that colour already, and a software renderer pays for every
  // pixel it fills, a large share of each frame.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::Begin("##central_panel", nullptr, kPanelFlags);
  ImGui::PopStyleColor();
  keep_hotkeys_from_controls(app.config);

  main_button(app);
  vspace(4.0f);
  status_row(app);
  if (!app.engine->watcher_ready.load()) warning_row(kHotkeyWarning);
  if (platform::wayland_session()) warning_row(kWaylandWarning);
  vspace(6.0f);
  tab_bar(app);
  ImGui::Separator();
  tab_body(app, busy);

  ImGui::End();
}

}  // namespace tavrin
