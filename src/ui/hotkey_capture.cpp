/*
 * Turns a click on a hotkey field into a setting, spread over several frames. Drawing a field can
 * arm it, which starts a capture in the shared engine state under a fresh token; the press comes
 * back through the engine's captured slot, and the next apply checks it and writes it to the
 * config or arms the field again. Apply must run before the fields are drawn, since it judges by
 * the last frame's drawing whether the armed field is still on screen.
 */
#include "ui/hotkey_capture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <imgui.h>

#include "engine/actions.h"
#include "engine/key_names.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tavrin {

// A profile field skips its own entry, so pressing the hotkey it already has is accepted. The
// start/stop and record fields skip no profile and are not compared with each other.
std::optional<std::string> hotkey_clash(const Config& config, const HotkeyField& field, const Hotkey& hotkey) {
  const std::string already = hotkey_label(hotkey) + " is already ";
  const bool is_profile = field.kind == HotkeyField::Kind::Profile;
  if (is_profile && hotkey == config.hotkey_toggle) return already + "the start/stop hotkey";
  if (is_profile && hotkey == config.hotkey_record) return already + "the record hotkey";
  for (const auto& [profile, other] : config.profile_hotkeys) {
    if (other == hotkey && !(is_profile && profile == field.profile)) {
      return quoted(already + "the hotkey of profile ", profile);
    }
  }
  return std::nullopt;
}

namespace {

// The key action's name of the hotkey's main key.
std::optional<std::string_view> step_key(const Hotkey& hotkey) {
  const std::optional<KeyId> key = parse_key_name(hotkey.key);
  return key ? key_action_name(*key) : std::nullopt;
}

}  // namespace

std::optional<std::string> capture_refusal(const Config& config, const HotkeyField& field, const Hotkey& hotkey) {
  if (field.kind != HotkeyField::Kind::StepKey) return hotkey_clash(config, field, hotkey);
  if (step_key(hotkey)) return std::nullopt;
  // The modifiers are cleared because only the main key was refused: Ctrl+Shift+X is reported as X
  // alone.
  return hotkey_label(Hotkey{false, false, false, hotkey.key}) + " cannot be pressed by a step — choose a key from the list";
}

void set_hotkey(Config& config, const HotkeyField& field, const Hotkey& hotkey) {
  switch (field.kind) {
    case HotkeyField::Kind::Toggle: config.hotkey_toggle = hotkey; break;
    case HotkeyField::Kind::Record: config.hotkey_record = hotkey; break;
    case HotkeyField::Kind::Profile: config.profile_hotkeys[field.profile] = hotkey; break;
    case HotkeyField::Kind::StepKey:
      // The step may have gone meanwhile.
      if (const auto key = step_key(hotkey); key && field.step < config.steps.size()) {
        config.steps[field.step].key = std::string(*key);
      }
      break;
  }
}

void keep_listed_hotkeys(ProfileHotkeys& hotkeys, const std::vector<std::string>& profiles) {
  std::erase_if(hotkeys, [&](const auto& entry) {
    // The binary search needs the profiles sorted by the string's own order; in an unsorted list
    // it can miss a listed name and erase its hotkey.
    return !std::binary_search(profiles.begin(), profiles.end(), entry.first);
  });
}

void HotkeyCapture::field(EngineShared& engine, const HotkeyField& field, std::string_view label,
                          const UiFonts& fonts, float small_width) {
  const bool is_armed = armed(field);
  if (is_armed) drawn_ = true;
  const std::string_view shown = is_armed ? std::string_view(kCaptureFieldText) : label;
  if (is_armed) {
    ImGui::PushStyleColor(ImGuiCol_Text, selection_stroke_colour());
    for (const ImGuiCol part : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
      ImGui::PushStyleColor(part, accent_colour());
    }
  }
  bool clicked = false;
  if (small_width > 0.0f) {
    ImGui::PushFont(fonts.small);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    // The frame padding takes room on both sides: a width of 100 with a padding of 4 leaves 92 for
    // the text.
    const std::string fitted = fit_text(shown, small_width - 2.0f * ImGui::GetStyle().FramePadding.x);
    // The ID stays the same whatever the field shows.
    clicked = ImGui::Button((fitted + "###capture").c_str(), ImVec2(small_width, 0.0f));
    hovered_outline(ImGui::GetStyle().FrameRounding);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (fitted != shown) whole_text_tooltip(shown);
  } else {
    clicked = button((std::string(shown) + "###capture").c_str());
  }
  // One text colour and three button colours were pushed above.
  if (is_armed) ImGui::PopStyleColor(4);
  // Returning here keeps the click that arms the field from also being refused as a press on it.
  if (!is_armed) {
    if (clicked) arm(engine, field);
    return;
  }
  const bool on_field = ImGui::IsItemHovered();
  if (clicked || (on_field && ImGui::IsMouseClicked(ImGuiMouseButton_Right))) {
    engine.capture_refusal.set(std::string(kLeftRightRefusal));
    engine.set_status(kLeftRightRefusal);
  } else if (!on_field && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    disarm(engine);
  }
}

void HotkeyCapture::prompt_rows(EngineShared& engine, const HotkeyField& field) const {
  if (!armed(field)) return;
  ImGui::PushStyleColor(ImGuiCol_Text, accent_colour());
  ImGui::TextUnformatted(kCapturePrompt);
  ImGui::PopStyleColor();
  ImGui::SameLine();
  weak_label("Escape cancels");
  const std::string refusal = engine.capture_refusal.get();
  if (!refusal.empty()) warning_wrapped(refusal);
}

void HotkeyCapture::apply(EngineShared& engine, Config& config) {
  if (armed_ && !std::exchange(drawn_, false)) disarm(engine);
  // The slot is emptied even when no field is armed, so an old result cannot wait there for a
  // later one.
  const std::optional<CaptureResult> result =
      engine.captured.with([](std::optional<CaptureResult>& slot) { return std::exchange(slot, std::nullopt); });
  // A result for an earlier arming carries another token and is dropped.
  if (!result || !armed_ || result->target != token_) return;
  const HotkeyField field = std::move(*armed_);
  armed_.reset();
  if (!result->hotkey) return;  // Escape: the hotkey stays as it was
  if (const std::optional<std::string> refusal = capture_refusal(config, field, *result->hotkey)) {
    arm(engine, field);
    drawn_ = true;  // armed again from here, not from the field
    engine.capture_refusal.set(*refusal);
    engine.set_status(*refusal);
    return;
  }
  set_hotkey(config, field, *result->hotkey);
}

void HotkeyCapture::arm(EngineShared& engine, const HotkeyField& field) {
  armed_ = field;
  // Steps over kCaptureNone when the counter wraps, so an armed field never carries that value.
  token_ = token_ + 1 == kCaptureNone ? token_ + 2 : token_ + 1;
  // The field was drawn as unarmed in this frame; without this the next apply would disarm it at
  // once.
  drawn_ = true;
  engine.begin_capture(token_);
}

void HotkeyCapture::disarm(EngineShared& engine) {
  armed_.reset();
  engine.cancel_capture(token_);
}

}  // namespace tavrin
