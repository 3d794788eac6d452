#include <algorithm>
#include <array>
#include <cassert>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "engine/key_names.h"
#include "ui/chrome.h"
#include "ui/tab_bodies.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tavrin {

namespace {

// The keys the editor's list offers, for those who would rather choose than
// press; a hotkey may name any key of the full vocabulary and is shown as it is.
constexpr std::array<std::string_view, 21> kHotkeyEntries = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Insert", "Home", "End", "PageUp", "PageDown", "Delete", "MouseMiddle", "Mouse4", "Mouse5"};

constexpr const char* kModeToggle = "Press to start, press again to stop";
constexpr const char* kModeHold = "Hold to click";
constexpr const char* kStopOnMove = "Stop when I move the mouse";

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

// The key of the hotkey's label alone, without its modifiers; "—" when none.
std::string key_label_of(const Hotkey& hotkey) {
  if (hotkey.key.empty()) return "—";
  return hotkey_label(Hotkey{false, false, false, hotkey.key});
}

// hotkey_editor's width on its one line.
float hotkey_editor_width(const Hotkey& hotkey) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string key = key_label_of(hotkey);
  float width = ImGui::CalcTextSize(key.c_str()).x + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight();
  for (const char* modifier : {"Ctrl", "Shift", "Alt"}) {
    width += ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(modifier).x +
             style.ItemSpacing.x;
  }
  return width;
}

void hotkey_row(Application& app, const std::string& label, const char* row_id, HotkeyField::Kind kind) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.c_str());
  ImGui::TableNextColumn();
  hotkey_editor(row_id, kind, app.config, app.capture, *app.engine, app.fonts);
}

}  // namespace

void hotkey_editor(const char* row_id, HotkeyField::Kind kind, Config& config, HotkeyCapture& capture,
                   EngineShared& engine, const UiFonts& fonts) {
  assert(kind != HotkeyField::Kind::Profile);
  const HotkeyField field{kind, {}};
  Hotkey& hotkey = kind == HotkeyField::Kind::Toggle ? config.hotkey_toggle : config.hotkey_record;
  ImGui::PushID(row_id);
  checkbox("Ctrl", hotkey.ctrl);
  ImGui::SameLine();
  checkbox("Shift", hotkey.shift);
  ImGui::SameLine();
  checkbox("Alt", hotkey.alt);
  ImGui::SameLine();
  capture.field(engine, field, key_label_of(hotkey), fonts);
  ImGui::SameLine(0.0f, 0.0f);
  const int picked = chooser("##hk", "", kHotkeyEntries, index_of(hotkey.key, kHotkeyEntries), 0.0f, 0.0f,
                             ImGuiComboFlags_NoPreview | ImGuiComboFlags_PopupAlignLeft);
  if (picked >= 0) {
    Hotkey chosen = hotkey;
    chosen.key = std::string(kHotkeyEntries[static_cast<std::size_t>(picked)]);
    if (const auto clash = hotkey_clash(config, field, chosen)) {
      engine.set_status(*clash);
    } else {
      hotkey = std::move(chosen);
    }
  }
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
      hotkey_row(app, wrap_words("Start / stop", label_room), "t", HotkeyField::Kind::Toggle);
      hotkey_row(app, wrap_words("Record sequence", label_room), "r", HotkeyField::Kind::Record);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    app.capture.prompt_rows(*app.engine, HotkeyField{HotkeyField::Kind::Toggle, {}});
    app.capture.prompt_rows(*app.engine, HotkeyField{HotkeyField::Kind::Record, {}});
    // How the start/stop hotkey, and each profile's, starts and stops a run.
    if (radio(kModeToggle, config.hotkey_mode == HotkeyMode::Toggle)) config.hotkey_mode = HotkeyMode::Toggle;
    if (radio(kModeHold, config.hotkey_mode == HotkeyMode::Hold)) config.hotkey_mode = HotkeyMode::Hold;
    // The watcher gives the toggle hotkey the press when both rows match.
    if (config.hotkey_toggle == config.hotkey_record) warning_wrapped(kSameHotkeysNote);
  });
  vspace(kSectionGap);
  draw_section(app.fonts, "Window", [&] {
    checkbox("Always on top", config.always_on_top);
    checkbox("Dark theme", config.dark);
    wrapping_checkbox("Fail-safe: stop when the mouse hits the top-left corner", config.failsafe);
    wrapping_checkbox(kStopOnMove, config.stop_on_move);
    // Only a run that moves the pointer on the screen has a place of its own
    // to compare the user's pointer with.
    if (config.window) {
      weak_label_wrapped("Does nothing while runs go to a window in the background");
    } else if (config.action == Action::Key || config.target == Target::Cursor) {
      weak_label_wrapped("Does nothing while clicks go where the cursor is, or keys are pressed");
    }
  });
  vspace(kSectionGap);
  draw_section(app.fonts, "Profiles", [&] {
    profiles_panel(config, app.profile_name, app.profiles, *app.engine, app.fonts, app.capture);
  });
  vspace(kSectionGap);
  vspace(kVersionRowGap);
  version_row();
}

}  // namespace tavrin
