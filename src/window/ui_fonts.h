// The fonts the window draws with, baked for one display scale.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct ImFont;
struct ImFontAtlas;

namespace tavrin {

// Sizes in logical points; the atlas holds them times the display scale.
inline constexpr float kBodyFontSize = 15.0F;
inline constexpr float kSmallFontSize = 13.0F;
inline constexpr float kTabFontSize = 15.0F;
inline constexpr float kButtonFontSize = 19.0F;

// Only `body` holds Greek, Cyrillic and the extended Latin letters; the other
// faces hold Latin-1 and punctuation, enough for the program's own texts.
struct UiFonts {
  ImFont* body = nullptr;       // body size, regular: every ordinary widget and any user text
  ImFont* strong = nullptr;     // body size, bold: section titles, grid headers
  ImFont* mono = nullptr;       // body size, monospace: the pointer read-out
  ImFont* small = nullptr;      // small buttons
  ImFont* tab = nullptr;        // 15 points: the tab bar
  ImFont* button = nullptr;     // 19 points, bold: the main button
  float scale = 1.0F;           // physical pixels per point the fonts were baked for
};

// The font files to bake; a face that is absent falls back to the built-in font.
struct UiFontFiles {
  std::optional<std::filesystem::path> sans;
  std::optional<std::filesystem::path> sans_bold;
  std::optional<std::filesystem::path> mono;
};

// The system's faces (platform/system_fonts.h). Any thread.
UiFontFiles find_ui_font_files();

// The bytes of each face whose file is a readable, scalable font; absent for
// the others. Any thread.
struct UiFontData {
  std::optional<std::string> sans;
  std::optional<std::string> sans_bold;
  std::optional<std::string> mono;
};
UiFontData read_ui_fonts(const UiFontFiles& files);

// Adds the six fonts to `atlas` (before it is built), baked for `scale`; the
// built-in font stands in for each absent face. Needs no ImGui context, so the
// window can build its atlas on another thread while the graphics device is
// set up; but ImGui counts allocations into the current context, so while it
// runs no ImGui context may be current anywhere.
UiFonts add_ui_fonts(ImFontAtlas& atlas, float scale, const UiFontData& data);

// All of the above for the current ImGui context's atlas, then makes `body` the
// default font and scales the style by `scale`. Falls back to the built-in font
// for any face that the system lacks or that cannot be read as a font, so every
// pointer is set on return. Needs no window: the atlas is only filled, not
// uploaded. Window thread.
UiFonts load_ui_fonts(float scale);
UiFonts load_ui_fonts(float scale, const UiFontFiles& files);

}  // namespace tavrin
