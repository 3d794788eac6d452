// The fonts the window draws with, baked for one display scale.
#pragma once

struct ImFont;

namespace tavrin {

struct UiFonts {
  ImFont* body = nullptr;       // body size, regular: every ordinary widget
  ImFont* strong = nullptr;     // body size, bold: section titles, grid headers
  ImFont* mono = nullptr;       // body size, monospace: the pointer read-out
  ImFont* small = nullptr;      // small buttons
  ImFont* tab = nullptr;        // 15 points: the tab bar
  ImFont* button = nullptr;     // 19 points, bold: the main button
};

// Adds the fonts to the current ImGui context's atlas (before it is built) and
// scales the style by `scale`. Falls back to the built-in font for any face that
// the system lacks, so every pointer is set on return.
UiFonts load_ui_fonts(float scale);

}  // namespace tavrin
