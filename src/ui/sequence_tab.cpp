#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/key_names.h"
#include "ui/hotkey_capture.h"
#include "ui/tab_bodies.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tavrin {

namespace {

constexpr auto kButtonNames = variant_names(MouseButton{});
constexpr auto kKindNames = variant_names(ClickKind{});
// What a step does, by Action ordinal.
constexpr std::array<std::string_view, 3> kStepActions = {"Click", "Key", "Scroll"};
// A key step shows its key where a click shows its point, and its hold where
// a click shows its button; a scroll step its turn where a click shows its
// button and kind.
constexpr std::array<const char*, 8> kHeaders = {"#", "Step", "X", "Y", "Button", "Type", "Delay after", ""};

constexpr float kChooserWidth = 62.0f;
constexpr float kStepKindWidth = 50.0f;  // "Scroll" whole
// At this width ImGui's arrow square would leave no room for "Double" or
// "Triple"; the whole field opens the list anyway.
constexpr int kChooserFlags = ImGuiComboFlags_NoArrowButton;
constexpr auto kCoordinateFormat = "%d";
constexpr std::uint64_t kMaxDelayMs = 3'600'000;
constexpr auto kDelayFormat = "%llu ms";
constexpr std::uint64_t kMaxHoldMs = 600'000;
constexpr auto kHoldFormat = "%llu ms";
constexpr float kKeyListMaxHeight = 260.0f;
constexpr std::array<const char*, 3> kRowButtons = {"Up", "Down", "Del"};
constexpr float kRowButtonGap = 4.0f;
// A table puts the cell padding on both sides of a cell: the grid keeps it
// narrow, so that a row of every kind fits the window's default width.
constexpr ImVec2 kCellPadding{2.0f, 2.0f};
constexpr float kStepAreaMinHeight = 64.0f;
constexpr const char* kRecordKeys = "Record keys too";
constexpr float kStepAreaBottomGap = 10.0f;

float coordinate_width() { return number_field_width(kI32Min, kI32Max, kCoordinateFormat); }

// The cells of a step's point: x, then y.
void point_cells(Step& step) {
  ImGui::TableNextColumn();
  number_field("##x", step.x, kI32Min, kI32Max, 0.25f, kCoordinateFormat);
  ImGui::TableNextColumn();
  number_field("##y", step.y, kI32Min, kI32Max, 0.25f, kCoordinateFormat);
}

// The cells of a click: its point, its button and its kind.
void click_cells(Step& step) {
  point_cells(step);
  ImGui::TableNextColumn();
  const std::string button_text(variant_name(step.button));
  int picked = chooser("##b", button_text.c_str(), kButtonNames, static_cast<int>(step.button),
                       points(kChooserWidth), 0.0f, kChooserFlags);
  if (picked >= 0) step.button = static_cast<MouseButton>(picked);
  ImGui::TableNextColumn();
  const std::string kind_text(variant_name(step.kind));
  picked = chooser("##k", kind_text.c_str(), kKindNames, static_cast<int>(step.kind), points(kChooserWidth),
                   0.0f, kChooserFlags);
  if (picked >= 0) step.kind = static_cast<ClickKind>(picked);
}

// The cells of a key step: its key where a click has its point, with how long
// it is held, then the field that sets the key by pressing it.
void key_cells(Step& step, std::size_t i, StepEditing& editing) {
  ImGui::TableNextColumn();
  const int picked = chooser("##key", step.key.c_str(), kKeyActionNames, index_of(step.key, kKeyActionNames),
                             coordinate_width(), points(kKeyListMaxHeight), kChooserFlags);
  if (picked >= 0) step.key = std::string(kKeyActionNames[static_cast<std::size_t>(picked)]);
  ImGui::TableNextColumn();
  number_field("##hold_ms", step.hold_ms, 0, kMaxHoldMs, 0.25f, kHoldFormat, coordinate_width());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("How long the key is held down; 0 is an ordinary press");
  ImGui::TableNextColumn();
  editing.capture.field(editing.engine, HotkeyField{HotkeyField::Kind::StepKey, {}, i}, "Set key", editing.fonts);
  ImGui::TableNextColumn();
}

// The cells of a scroll step: its point and its turn.
void scroll_cells(Step& step) {
  point_cells(step);
  ImGui::TableNextColumn();
  wheel_direction_field("##dir", step.notches, points(kChooserWidth), kChooserFlags);
  ImGui::TableNextColumn();
  notch_count_field("##notches", step.notches, points(kChooserWidth));
}

// A step made another kind keeps its point, button, kind and delay, and
// gets what the new kind needs.
void change_kind(Step& step, Action action) {
  step.action = action;
  if (action == Action::Key && step.key.empty()) step.key = std::string(kKeyActionNames[0]);
  if (action == Action::Scroll && step.notches == 0) step.notches = -1;
}

void step_row(Step& step, std::size_t i, std::size_t count, StepRequests& requests, StepEditing& editing) {
  const UiFonts& fonts = editing.fonts;
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%zu", i + 1);
  ImGui::TableNextColumn();
  const int action = static_cast<int>(step.action);
  const int picked = chooser("##a", kStepActions[static_cast<std::size_t>(action) % kStepActions.size()].data(),
                             kStepActions, action, points(kStepKindWidth), 0.0f, kChooserFlags);
  if (picked >= 0) change_kind(step, static_cast<Action>(picked));
  switch (step.action) {
    case Action::Mouse: click_cells(step); break;
    case Action::Key: key_cells(step, i, editing); break;
    case Action::Scroll: scroll_cells(step); break;
  }
  ImGui::TableNextColumn();
  number_field("##delay_ms", step.delay_ms, 0, kMaxDelayMs, 0.25f, kDelayFormat);
  ImGui::TableNextColumn();
  ImGui::BeginDisabled(i == 0);
  if (small_button(fonts, kRowButtons[0])) requests.move = std::pair{i, i - 1};
  ImGui::EndDisabled();
  ImGui::SameLine(0.0f, points(kRowButtonGap));
  ImGui::BeginDisabled(i + 1 >= count);
  if (small_button(fonts, kRowButtons[1])) requests.move = std::pair{i, i + 1};
  ImGui::EndDisabled();
  ImGui::SameLine(0.0f, points(kRowButtonGap));
  if (small_button(fonts, kRowButtons[2])) requests.removal = i;
}

// How wide each column's cells are in a row of ordinary values, in kHeaders'
// order: the headers take at least this much, so that with no step yet they
// stand where they stand over steps instead of running together.
std::array<float, kHeaders.size()> step_cell_widths(const UiFonts& fonts) {
  ImGui::PushFont(fonts.small);
  float buttons = 0.0f;
  for (const char* label : kRowButtons) buttons += button_width(label);
  ImGui::PopFont();
  buttons += points(kRowButtonGap) * static_cast<float>(kRowButtons.size() - 1);
  return {0.0f,
          points(kStepKindWidth),
          coordinate_width(),
          coordinate_width(),
          points(kChooserWidth),
          points(kChooserWidth),
          number_field_width(std::uint64_t{0}, kMaxDelayMs, kDelayFormat),
          buttons};
}

}  // namespace

StepRequests step_grid(std::vector<Step>& steps, StepEditing& editing) {
  const UiFonts& fonts = editing.fonts;
  StepRequests requests;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(points(kCellPadding.x), points(kCellPadding.y)));
  // At least as wide as its columns (as they measured last frame): a table as
  // wide as a narrow area would cut its last columns off, where now the area
  // scrolls sideways to them.
  const ImGuiTable* last = ImGui::TableFindByID(ImGui::GetID("steps"));
  const float width = std::max(ImGui::GetContentRegionAvail().x, last != nullptr ? last->ColumnsAutoFitWidth : 0.0f);
  if (ImGui::BeginTable("steps", static_cast<int>(kHeaders.size()),
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit, ImVec2(width, 0.0f))) {
    ImGui::TableNextRow();
    const auto widths = step_cell_widths(fonts);
    ImGui::PushFont(fonts.strong);
    for (std::size_t column = 0; column < kHeaders.size(); ++column) {
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(kHeaders[column]);
      // No taller than the text: the header row keeps its height.
      if (const float rest = widths[column] - ImGui::GetItemRectSize().x; rest > 0.0f) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::Dummy(ImVec2(rest, 0.0f));
      }
    }
    ImGui::PopFont();

    // Taken once: the Down buttons of this frame compare against it.
    const std::size_t count = steps.size();
    for (std::size_t i = 0; i < count; ++i) {
      ImGui::TableNextRow();
      ImGui::PushID(static_cast<int>(i));
      step_row(steps[i], i, count, requests, editing);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  return requests;
}

void sequence_tab(Config& config, EngineShared& engine, const UiFonts& fonts, HotkeyCapture& capture) {
  // Equal hotkeys act as the toggle hotkey alone: then only the button records.
  const std::string record_with = config.hotkey_record == config.hotkey_toggle
                                      ? std::string("the Record clicks button")
                                      : hotkey_label(config.hotkey_record);
  const std::string intro = "Plays these steps in order, then loops. Record your own clicks with " + record_with +
                            " or add points one by one. Delay 0 uses the main interval.";
  weak_label_wrapped(intro);
  vspace(4.0f);

  // One wrapping row of buttons.
  const bool recording = engine.recording.load();
  if (recording) {
    if (button("Stop recording")) engine.end_recording();
  } else {
    if (button("Record clicks")) engine.begin_recording();
  }
  wrap_same_line(checkbox_width(kRecordKeys));
  checkbox(kRecordKeys, config.record_keys);
  const char* pick_label = engine.pick_target.load() == kPickSequenceStep
                               ? "Click on screen…###add_point"
                               : "Add point (pick)###add_point";
  wrap_same_line(button_width(pick_label));
  if (button(pick_label)) engine.begin_pick(kPickSequenceStep);
  wrap_same_line(button_width("Clear"));
  // Clear ends the row at once: no further button in this frame.
  const bool cleared = button("Clear");
  if (cleared) config.steps.clear();
  if (!cleared && !config.steps.empty() && config.target != Target::Sequence) {
    wrap_same_line(button_width("Use sequence"));
    if (button("Use sequence")) {
      config.target = Target::Sequence;
      config.action = Action::Mouse;
    }
  }

  if (engine.recording.load()) {
    // The watcher may be appending: hold the lock for the length only.
    const std::size_t captured =
        engine.recorded_steps.with([](const std::vector<Step>& steps) { return steps.size(); });
    const std::string rec = "REC — " + std::to_string(captured) + " steps captured";
    ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    ImGui::TextUnformatted(rec.c_str());
    ImGui::PopStyleColor();
  }
  vspace(6.0f);

  // The list scrolls inside its own area, so the intro and the buttons stay in view.
  const ImVec2 free = ImGui::GetContentRegionAvail();
  const float max_height = std::max(points(kStepAreaMinHeight), free.y - points(kStepAreaBottomGap));
  // The width bound tells ImGui's fitting that a wider grid scrolls sideways,
  // so the area grows by the horizontal scroll bar instead of hiding the last row under it.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(free.x, max_height));
  // Flattened, so that Tab goes on into the grid and out of it again.
  ImGui::BeginChild("step_area", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NavFlattened);
  StepEditing editing{capture, engine, fonts};
  const StepRequests requests = step_grid(config.steps, editing);
  ImGui::EndChild();
  if (const HotkeyField* armed = capture.armed_field(); armed && armed->kind == HotkeyField::Kind::StepKey) {
    capture.prompt_rows(engine, *armed);
  }

  // Applied after the grid, the move first. The positions come from this frame's
  // rows, so they are in range; the checks keep a stale request harmless.
  if (requests.move) {
    const auto [a, b] = *requests.move;
    if (a < config.steps.size() && b < config.steps.size()) {
      std::swap(config.steps[a], config.steps[b]);
    }
  }
  if (requests.removal && *requests.removal < config.steps.size()) {
    config.steps.erase(config.steps.begin() + static_cast<std::ptrdiff_t>(*requests.removal));
  }
}

}  // namespace tavrin
