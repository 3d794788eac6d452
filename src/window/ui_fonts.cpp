#include "window/ui_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <string>

#include "imgui.h"
#include "imgui_freetype.h"
#include "platform/system_fonts.h"

namespace tavrin {
namespace {

// Body text shows whatever the settings hold (profile names, the key of a key
// action) besides the program's own texts: Latin with its extensions, Greek,
// Cyrillic, and the punctuation and signs the texts use ("—", "…", "·", "→",
// "≈"). Must outlive the atlas: static.
constexpr ImWchar kBodyRanges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x206F,  // General Punctuation
    0x20AC, 0x20AC,  // €
    0x2190, 0x2195,  // arrows
    0x2212, 0x2212,  // minus sign
    0x2248, 0x2248,  // ≈
    0x2260, 0x2265,  // ≠ ≤ ≥
    0xFFFD, 0xFFFD,  // the replacement character, drawn for missing glyphs
    0,
};

// The other faces only draw the program's own texts, hotkey labels and numbers.
// Fewer glyphs keep the atlas, and so the start, quick.
constexpr ImWchar kFixedTextRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x2000, 0x206F,  // General Punctuation
    0x2190, 0x2195,  // arrows
    0x2248, 0x2248,  // ≈
    0xFFFD, 0xFFFD,
    0,
};

// Far above any real face (DejaVu Sans is under 1 MB; Segoe UI about 1 MB).
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

// The file's bytes, when it holds a face that FreeType can open. The atlas
// asserts on a file it cannot read and fails as a whole on a face it cannot
// open, so both are checked here, before the face is added.
std::optional<std::string> read_font(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error || size == 0 || size > kMaxFontFileBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(*path, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  const bool opened = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                         static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
  const bool scalable = opened && FT_IS_SCALABLE(face);
  if (opened) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!scalable) return std::nullopt;
  return bytes;
}

class AtlasFiller {
 public:
  AtlasFiller(ImFontAtlas& atlas, float scale) : atlas_(atlas), scale_(scale) {}

  // A face at `size` points, or the built-in font when `bytes` is absent.
  ImFont* add(const std::optional<std::string>& bytes, float size, const ImWchar* ranges) {
    if (!bytes) return fallback();
    ImFontConfig config;
    config.PixelSnapH = true;
    config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    // The atlas frees the copy with IM_FREE when it is destroyed.
    void* data = IM_ALLOC(bytes->size());
    std::memcpy(data, bytes->data(), bytes->size());
    // Whole pixels: the FreeType builder would cut a fraction off.
    return atlas_.AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()),
                                       std::round(size * scale_), &config, ranges);
  }

 private:
  ImFont* fallback() {
    if (fallback_ == nullptr) {
      ImFontConfig config;
      config.SizePixels = std::round(13.0F * scale_);  // the built-in face is drawn for 13 pixels
      fallback_ = atlas_.AddFontDefault(&config);
    }
    return fallback_;
  }

  ImFontAtlas& atlas_;
  float scale_;
  ImFont* fallback_ = nullptr;
};

}  // namespace

UiFontFiles find_ui_font_files() {
  using platform::SystemFont;
  return UiFontFiles{
      .sans = platform::find_system_font(SystemFont::Sans),
      .sans_bold = platform::find_system_font(SystemFont::SansBold),
      .mono = platform::find_system_font(SystemFont::Mono),
  };
}

UiFontData read_ui_fonts(const UiFontFiles& files) {
  return UiFontData{
      .sans = read_font(files.sans),
      .sans_bold = read_font(files.sans_bold),
      .mono = read_font(files.mono),
  };
}

UiFonts add_ui_fonts(ImFontAtlas& atlas, float scale, const UiFontData& data) {
  assert(scale > 0.0F);
  AtlasFiller filler(atlas, scale);
  UiFonts fonts;
  fonts.scale = scale;
  // The first font added is the atlas's default, used wherever no font is pushed.
  fonts.body = filler.add(data.sans, kBodyFontSize, kBodyRanges);
  fonts.strong = filler.add(data.sans_bold, kBodyFontSize, kFixedTextRanges);
  fonts.mono = filler.add(data.mono, kBodyFontSize, kFixedTextRanges);
  fonts.small = filler.add(data.sans, kSmallFontSize, kFixedTextRanges);
  fonts.tab = kTabFontSize == kBodyFontSize
                  ? fonts.body
                  : filler.add(data.sans, kTabFontSize, kFixedTextRanges);
  fonts.button = filler.add(data.sans_bold, kButtonFontSize, kFixedTextRanges);
  return fonts;
}

UiFonts load_ui_fonts(float scale) { return load_ui_fonts(scale, find_ui_font_files()); }

UiFonts load_ui_fonts(float scale, const UiFontFiles& files) {
  assert(ImGui::GetCurrentContext() != nullptr);
  ImGuiIO& io = ImGui::GetIO();
  const UiFonts fonts = add_ui_fonts(*io.Fonts, scale, read_ui_fonts(files));
  io.FontDefault = fonts.body;
  ImGui::GetStyle().ScaleAllSizes(scale);
  return fonts;
}

}  // namespace tavrin
