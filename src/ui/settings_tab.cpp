#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/chrome.h"
#include "ui/tab_bodies.h"
#include "ui/theme.h"
#include "ui/widgets.h"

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

constexpr float kVersionRowGap = 8.0f;  // on top of the section gap: 14 in all

// `label` with a line break wherever the next word would pass `width` points
// in the current font.
std::string wrap_words(std::string_view label, float width) {
  const ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  const char* const end = label.data() + label.size();
  std::string wrapped;
  for (const char* line = label.data(); line < end;) {
    const char* next = font->CalcWordWrapPositionA(scale, line, end, width);
    if (next == line) next = end;  // no room even for one word: it stays whole
    std::string_view part(line, static_cast<std::size_t>(next - line));
    while (part.ends_with(' ')) part.remove_suffix(1);
    if (!wrapped.empty()) wrapped += '\n';
    wrapped += part;
    line = next;
    while (line < end && *line == ' ') ++line;
  }
  return wrapped;
}

// A check box whose label goes on over more lines where the card is too narrow
// for it; a click on any of them ticks the box. "###" keeps the ID the same
// however the label breaks.
void wrapping_checkbox(const char* label, bool& value) {
  const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() -
                     ImGui::GetStyle().ItemInnerSpacing.x;
  checkbox((wrap_words(label, room) + "###" + label).c_str(), value);
}

// The key chooser's width: its widest entry ("PageDown"), or a longer stored
// key, whole before the arrow.
float key_chooser_width(const std::string& key) {
  float widest = ImGui::CalcTextSize(key.c_str()).x;
  for (const std::string_view entry : kHotkeyEntries) {
    widest = std::max(widest, ImGui::CalcTextSize(entry.data(), entry.data() + entry.size()).x);
  }
  return widest + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
}

// hotkey_editor's width on its one line.
float hotkey_editor_width(const Hotkey& hotkey) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = key_chooser_width(hotkey.key);
  for (const char* modifier : {"Ctrl", "Shift", "Alt"}) {
    width += ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(modifier).x +
             style.ItemSpacing.x;
  }
  return width;
}

void hotkey_row(const std::string& label, const char* row_id, Hotkey& hotkey) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.c_str());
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
  const int picked = chooser("##hk", hotkey.key.c_str(), kHotkeyEntries, index_of(hotkey.key, kHotkeyEntries),
                             key_chooser_width(hotkey.key));
  if (picked >= 0) hotkey.key = std::string(kHotkeyEntries[static_cast<std::size_t>(picked)]);
  ImGui::PopID();
}

void settings_tab(Application& app) {
  Config& config = app.config;
  draw_section(app.fonts, "Hotkeys (work while other apps are focused)", [&] {
    // A table puts the cell padding on both sides of a cell: half the spacing each.
    const float cell_padding = points(5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(cell_padding, points(3.0f)));
    // In a card too narrow for a row on one line, the row names break between words.
    const float label_room =
        ImGui::GetContentRegionAvail().x - 4.0f * cell_padding -
        std::max(hotkey_editor_width(config.hotkey_toggle), hotkey_editor_width(config.hotkey_record));
    if (ImGui::BeginTable("hk", 2, ImGuiTableFlags_SizingFixedFit)) {
      hotkey_row(wrap_words("Start / stop", label_room), "t", config.hotkey_toggle);
      hotkey_row(wrap_words("Record sequence", label_room), "r", config.hotkey_record);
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
    wrapping_checkbox("Fail-safe: stop when the mouse hits the top-left corner", config.failsafe);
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
