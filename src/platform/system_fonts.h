// Where the system keeps the font files that the window draws with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavrin::platform {

enum class SystemFont : std::uint8_t {
  Sans,      // the regular sans-serif face
  SansBold,  // its bold face
  Mono,      // a monospace face
};

// The file of a TrueType or OpenType face of that kind: on Linux the best match
// that fontconfig gives (DejaVu is preferred), on Windows Segoe UI, Segoe UI Bold
// and Consolas from the system's Fonts folder. Absent when no such file exists.
// Any thread.
[[nodiscard]] std::optional<std::filesystem::path> find_system_font(SystemFont font);

// One face of a font file; a collection (.ttc) holds several, by index.
struct FontFace {
  std::filesystem::path file;
  int index = 0;
  bool operator==(const FontFace&) const = default;
};

// Faces that may have a glyph for `c`, best first, for text in a script that
// the faces above lack (Hebrew, Arabic, Devanagari, Thai, Chinese, Japanese,
// Korean…). On Linux the scalable, uncoloured faces of fontconfig's fallback
// list whose character set holds `c`; on Windows the faces of the Fonts folder
// that cover its script (Nirmala UI for the Indic scripts, Leelawadee UI for
// Thai, Microsoft YaHei, Yu Gothic and Malgun Gothic for Chinese, Japanese and
// Korean…), then a few that cover many. Only files that exist; on Windows the
// caller must still check that a face has the glyph. Empty when there is none.
// Any thread.
std::vector<FontFace> find_fallback_fonts(char32_t c);

}  // namespace tavrin::platform
