#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "engine/key_names.h"
#include "ui/hotkey_capture.h"
#include "ui/tab_bodies.h"
#include "ui/widgets.h"
#include "settings/store.h"
#include "settings/unicode.h"

namespace tavrin {

namespace {

constexpr float kNameFieldWidth = 170.0f;
// Removes a profile's hotkey.
constexpr const char* kUnbind = "×";

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The typed name without white space at either end, for the status texts.
std::string trimmed(std::string_view text) {
  std::string_view rest = text;
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last kept byte
  bool seen = false;
  while (!rest.empty()) {
    const std::size_t at = text.size() - rest.size();
    if (!is_white_space(pop_scalar(rest))) {
      if (!seen) begin = at;
      seen = true;
      end = text.size() - rest.size();
    }
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

void save_row(Config& config, std::string& profile_name, std::vector<std::string>& profiles,
              EngineShared& engine) {
  // Enter in the field saves, as a click on "Save" does.
  const bool entered = text_field_with_hint("##profile_name", "Profile name", profile_name,
                                            points(kNameFieldWidth),
                                            ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  const bool clicked = button("Save");
  if (!entered && !clicked) return;
  // The status names the profile as typed (trimmed), not as sanitised; the field
  // keeps what was typed.
  switch (save_profile(profile_name, config)) {
    case SaveProfileResult::Skipped:
      break;  // nothing to save under: no file, no text
    case SaveProfileResult::Saved:
      profiles = list_profiles();
      keep_listed_hotkeys(config.profile_hotkeys, profiles);
      engine.set_status(quoted("Saved profile ", trimmed(profile_name)));
      break;
    case SaveProfileResult::Failed:
      // Saying "Saved" here would leave the user believing the profile is kept.
      engine.set_status(quoted("Could not save profile ", trimmed(profile_name)));
      break;
  }
}

}  // namespace

bool load_listed_profile(Config& config, std::string& profile_name, const std::string& name,
                         EngineShared& engine) {
  // A file gone or spoiled since the list was read changes nothing.
  std::optional<Config> loaded = load_profile(name);
  if (!loaded) return false;
  // The profiles' hotkeys belong to config.json, not to any one profile.
  loaded->profile_hotkeys = std::move(config.profile_hotkeys);
  config = std::move(*loaded);
  profile_name = name;
  engine.set_status(quoted("Loaded profile ", name));
  return true;
}

void profiles_panel(Config& config, std::string& profile_name, std::vector<std::string>& profiles,
                    EngineShared& engine, const UiFonts& fonts, HotkeyCapture& capture) {
  save_row(config, profile_name, profiles, engine);

  // The list must not change while it is drawn: its buttons only record a
  // request, applied below.
  std::optional<std::string> load_request;
  std::optional<std::string> delete_request;
  std::optional<std::string> unbind_request;
  // Columns from the right edge: Load and Delete, the "×" that removes the
  // hotkey, the hotkey's field; a long name is cut to leave room for them.
  // Offsets from the start of a row, as SameLine takes them (inside the
  // section's group, not from the window's edge).
  ImGui::PushFont(fonts.small);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float hotkey_width = button_width("Ctrl+Shift+PageDown");
  const float load_x = ImGui::GetContentRegionAvail().x - button_width("Load") - button_width("Delete") - gap;
  const float unbind_x = load_x - button_width(kUnbind) - gap;
  const float hotkey_x = unbind_x - hotkey_width - gap;
  ImGui::PopFont();
  const float name_room = hotkey_x - gap;
  // Only the rows in view (and those that keyboard navigation reaches) are
  // drawn: a folder may hold thousands of profiles, and a frame that lays out
  // every row stalls the window.
  ImGuiListClipper rows;
  rows.Begin(static_cast<int>(profiles.size()));
  while (rows.Step()) {
    for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) {
      const std::string& name = profiles[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      fitted_label(name, name_room);
      ImGui::SameLine(hotkey_x);
      const auto bound = config.profile_hotkeys.find(name);
      const HotkeyField field{HotkeyField::Kind::Profile, name};
      capture.field(engine, field, bound == config.profile_hotkeys.end() ? "—" : hotkey_label(bound->second),
                    fonts, hotkey_width);
      if (bound != config.profile_hotkeys.end() && !capture.armed(field)) {
        ImGui::SameLine(unbind_x);
        if (small_button(fonts, kUnbind)) unbind_request = name;
      }
      ImGui::SameLine(load_x);
      if (small_button(fonts, "Load")) load_request = name;
      ImGui::SameLine();
      if (small_button(fonts, "Delete")) delete_request = name;
      ImGui::PopID();
    }
  }
  if (profiles.empty()) weak_label("No saved profiles yet");
  if (const HotkeyField* armed = capture.armed_field(); armed && armed->kind == HotkeyField::Kind::Profile) {
    capture.prompt_rows(engine, *armed);
  }

  if (load_request) static_cast<void>(load_listed_profile(config, profile_name, *load_request, engine));
  if (delete_request) {
    delete_profile(*delete_request);
    // Re-read whether or not a file went away.
    profiles = list_profiles();
    keep_listed_hotkeys(config.profile_hotkeys, profiles);
  }
  if (unbind_request) config.profile_hotkeys.erase(*unbind_request);

  // The profiles' hotkeys stay: they belong to the profiles, which stay too.
  if (button("Reset all settings")) {
    ProfileHotkeys kept = std::move(config.profile_hotkeys);
    config = Config{};
    config.profile_hotkeys = std::move(kept);
  }
}

}  // namespace tavrin
