#include "ui/theme.h"

namespace tavrin {
namespace {

// A palette colour as ImGui's floats: each channel ÷ 255.
ImVec4 to_vec4(ImU32 colour) {
  return ImVec4(static_cast<float>(channel(colour, IM_COL32_R_SHIFT)) / 255.0f,
                static_cast<float>(channel(colour, IM_COL32_G_SHIFT)) / 255.0f,
                static_cast<float>(channel(colour, IM_COL32_B_SHIFT)) / 255.0f,
                static_cast<float>(channel(colour, IM_COL32_A_SHIFT)) / 255.0f);
}

}  // namespace

ImVec4 accent_colour() { return to_vec4(kAccent); }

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

ImVec4 selection_stroke_colour() { return to_vec4(kWhite); }

ImVec4 link_colour() { return accent_colour(); }

void hovered_outline(float rounding) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                      kAccent, rounding, 0, 1.0f);
}

}  // namespace tavrin
