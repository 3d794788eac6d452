#include "ui/theme.h"

#include "ui/application.h"

namespace tavrin {

ImVec4 accent_colour() {
  return ImVec4(kAccentRgb[0] / 255.0f, kAccentRgb[1] / 255.0f, kAccentRgb[2] / 255.0f, 1.0f);
}

void apply_theme(bool dark) {
  ImGuiStyle& style = ImGui::GetStyle();
  if (dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  // Selections: the stock colours are translucent blue; ours are opaque ACCENT.
  // ImGui draws the selection background under the text, so the text stays
  // readable. Header is what Selectable, TreeNode and CollapsingHeader fill a
  // selected item with; its hovered and pressed shades stay the stock ones.
  style.Colors[ImGuiCol_TextSelectedBg] = accent_colour();
  style.Colors[ImGuiCol_Header] = accent_colour();
  // The selection stroke (white), the link colour and the hovered outline have
  // no slot in ImGuiStyle: see selection_stroke_colour, link_colour and
  // hovered_outline.
}

ImVec4 selection_stroke_colour() { return ImVec4(1.0f, 1.0f, 1.0f, 1.0f); }

ImVec4 link_colour() { return accent_colour(); }

void hovered_outline(float rounding) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                      ImGui::GetColorU32(accent_colour()), rounding, 0, 1.0f);
}

}  // namespace tavrin
