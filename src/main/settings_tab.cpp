#include <array>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "main/chrome.h"
#include "main/tab_bodies.h"
#include "main/widgets.h"

namespace tavrin {

namespace {

// The keys the editor offers; a stored hotkey may name any key of the full
// vocabulary and is shown as it is.
constexpr std::array<std::string_view, 18> kHotkeyEntries = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Insert", "Home", "End", "PageUp", "PageDown", "Delete"};

constexpr const char* kSameHotkeysNote =
    "Both hotkeys are the same: it starts and stops runs and ends a recording. "
    "Start a recording from the Sequence tab.";

constexpr float kHotkeyChooserWidth = 80.0f;
constexpr float kSectionGap = 6.0f;
constexpr float kVersionRowGap = 8.0f;  // on top of the section gap: 14 in all

int index_of(std::string_view text) {
  for (std::size_t i = 0; i < kHotkeyEntries.size(); ++i) {
    if (kHotkeyEntries[i] == text) return static_cast<int>(i);
  }
  return -1;
}

void hotkey_row(const char* label, const char* row_id, Hotkey& hotkey) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
  hotkey_editor(row_id, hotkey);
}

}  // namespace

void hotkey_editor(const char* row_id, Hotkey& hotkey) {
  ImGui::PushID(row_id);
  checkbox("Ctrl", hotkey.ctrl);
  ImGui::SameLine();
  checkbox("Shift", hotkey.shift);
  ImGui::SameLine();
  checkbox("Alt", hotkey.alt);
  ImGui::SameLine();
  const int picked = chooser("##hk", hotkey.key.c_str(), kHotkeyEntries, index_of(hotkey.key),
                             points(kHotkeyChooserWidth));
  if (picked >= 0) hotkey.key = std::string(kHotkeyEntries[static_cast<std::size_t>(picked)]);
  ImGui::PopID();
}

void settings_tab(Application& app) {
  Config& config = app.config;
  draw_section(app.fonts, "Hotkeys (work while other apps are focused)", [&] {
    // A table puts the cell padding on both sides of a cell: half the spacing each.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(points(5.0f), points(3.0f)));
    if (ImGui::BeginTable("hk", 2, ImGuiTableFlags_SizingFixedFit)) {
      hotkey_row("Start / stop", "t", config.hotkey_toggle);
      hotkey_row("Record sequence", "r", config.hotkey_record);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // The watcher gives the toggle hotkey the press when both rows match.
    if (config.hotkey_toggle == config.hotkey_record) {
      ImGui::PushStyleColor(ImGuiCol_Text, kRed);
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(kSameHotkeysNote);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
  });
  vspace(kSectionGap);
  draw_section(app.fonts, "Window", [&] {
    checkbox("Always on top", config.always_on_top);
    checkbox("Dark theme", config.dark);
    checkbox("Fail-safe: stop when the mouse hits the top-left corner", config.failsafe);
  });
  vspace(kSectionGap);
  draw_section(app.fonts, "Profiles", [&] {
    profiles_panel(config, app.profile_name, app.profiles, *app.engine, app.fonts);
  });
  vspace(kSectionGap);
  vspace(kVersionRowGap);
  version_row();
}

}  // namespace tavrin
