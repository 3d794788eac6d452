// The window's looks: ImGui's stock dark or light colours with the program's
// own accent on hover, selection and links, and every colour the program sets
// itself.
//
// Window thread only, like every ImGui call.
#pragma once

#include <imgui.h>

namespace tavrin {

// The palette, fully opaque.
// ACCENT: hover outlines, selections, links, section titles and the icon's square.
inline constexpr ImU32 kAccent = IM_COL32(234, 108, 32, 255);
// The idle main button and the status of a run.
inline constexpr ImU32 kGreen = IM_COL32(46, 150, 80, 255);
// The busy main button, warnings and the recording counter.
inline constexpr ImU32 kRed = IM_COL32(200, 52, 40, 255);
// Text on the main button and on selections.
inline constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);

// One channel of a palette colour, 0–255; `shift` is IM_COL32_R_SHIFT, _G_ or _B_.
constexpr unsigned channel(ImU32 colour, int shift) { return (colour >> shift) & 0xFFu; }

// Installs ImGui's stock dark (dark = true) or light colours into the current
// style, then replaces the four colours the program sets itself:
//  - the outline of the widget under the pointer: ACCENT;
//  - the background of selections (selected text, selected list items): ACCENT;
//  - the stroke of selections (the text drawn on a selected item): white;
//  - hyperlinks: ACCENT.
// Only colours change; sizes and roundings of the style stay as they are.
void apply_theme(bool dark);

// ACCENT as an ImGui colour: section titles, selections, hover outlines, links.
ImVec4 accent_colour();

// Colours the style has no slot for, to be used where the widget is drawn.
// Text drawn on a selected item (selection stroke): white.
ImVec4 selection_stroke_colour();
// Hyperlinks: ACCENT.
ImVec4 link_colour();

// Draws the hovered-widget outline (ACCENT, 1 point) around the last item when
// the pointer is over it. ImGui has no outline colour for hovered widgets, so
// widgets that want the program's hover look call this right after themselves.
void hovered_outline(float rounding);

}  // namespace tavrin
