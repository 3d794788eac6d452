#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/tab_bodies.h"
#include "ui/widgets.h"
#include "settings/store.h"
#include "settings/unicode.h"

namespace tavrin {

namespace {

constexpr float kNameFieldWidth = 170.0f;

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

std::string quoted(std::string_view prefix, std::string_view name) {
  std::string text(prefix);
  text += '"';
  text += name;
  text += '"';
  return text;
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
      engine.set_status(quoted("Saved profile ", trimmed(profile_name)));
      break;
    case SaveProfileResult::Failed:
      // Saying "Saved" here would leave the user believing the profile is kept.
      engine.set_status(quoted("Could not save profile ", trimmed(profile_name)));
      break;
  }
}

}  // namespace

void profiles_panel(Config& config, std::string& profile_name, std::vector<std::string>& profiles,
                    EngineShared& engine, const UiFonts& fonts) {
  save_row(config, profile_name, profiles, engine);

  // The list must not change while it is drawn: its buttons only record a
  // request, applied below.
  std::optional<std::string> load_request;
  std::optional<std::string> delete_request;
  // A long name is cut to leave room for its buttons.
  ImGui::PushFont(fonts.small);
  const float buttons = button_width("Load") + button_width("Delete");
  ImGui::PopFont();
  const float name_room = ImGui::GetContentRegionAvail().x - buttons - 2.0f * ImGui::GetStyle().ItemSpacing.x;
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
      ImGui::SameLine();
      if (small_button(fonts, "Load")) load_request = name;
      ImGui::SameLine();
      if (small_button(fonts, "Delete")) delete_request = name;
      ImGui::PopID();
    }
  }
  if (profiles.empty()) weak_label("No saved profiles yet");

  if (load_request) {
    // A file gone or spoiled since the list was read changes nothing.
    if (std::optional<Config> loaded = load_profile(*load_request)) {
      config = std::move(*loaded);
      profile_name = *load_request;
      engine.set_status(quoted("Loaded profile ", *load_request));
    }
  }
  if (delete_request) {
    delete_profile(*delete_request);
    // Re-read whether or not a file went away.
    profiles = list_profiles();
  }

  if (button("Reset all settings")) config = Config{};
}

}  // namespace tavrin
