#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace tavrin::platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using CharSet = std::unique_ptr<FcCharSet, CharSetDeleter>;

struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// Enough to get past a face that turns out unreadable; the rest of a long
// fallback list would only be opened in vain.
constexpr std::size_t kMaxFallbackFaces = 4;

// Whether `font` (from fontconfig's list) is a face the atlas can bake with a
// glyph for `c`: scalable, not a colour (emoji) face, and holding `c`.
bool can_draw(FcPattern* font, char32_t c) {
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
      FcCharSetHasChar(charset, c) == FcFalse) {
    return false;
  }
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable == FcFalse) {
    return false;
  }
  FcBool colour = FcFalse;
  return FcPatternGetBool(font, FC_COLOR, 0, &colour) != FcResultMatch || colour == FcFalse;
}

}  // namespace

std::optional<std::filesystem::path> find_system_font(SystemFont font) {
  // FcInitLoadConfigAndFonts is not used: FcInit keeps one configuration for the
  // process, and FcFontMatch with a null configuration uses it.
  if (FcInit() == FcFalse) return std::nullopt;

  const char* query = "DejaVu Sans:style=Book";
  switch (font) {
    case SystemFont::Sans: query = "DejaVu Sans,sans-serif:weight=regular:slant=roman"; break;
    case SystemFont::SansBold: query = "DejaVu Sans,sans-serif:weight=bold:slant=roman"; break;
    case SystemFont::Mono: query = "DejaVu Sans Mono,monospace:weight=regular:slant=roman"; break;
  }
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(query)));
  if (!pattern) return std::nullopt;
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;

  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path path(reinterpret_cast<const char*>(file));
  // Bitmap-only or collection files (.pcf, .ttc) are of no use to the atlas.
  const auto ext = path.extension().string();
  if (ext != ".ttf" && ext != ".otf" && ext != ".TTF" && ext != ".OTF") return std::nullopt;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  return path;
}

std::vector<FontFace> find_fallback_fonts(char32_t c) {
  if (FcInit() == FcFalse) return {};
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:weight=regular:slant=roman")));
  CharSet wanted(FcCharSetCreate());
  if (!pattern || !wanted || FcCharSetAddChar(wanted.get(), c) == FcFalse) return {};
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  // Sorted by closeness to the pattern, in which the character set weighs more
  // than the family: faces that hold `c` come first, the sans-serif ones first
  // among them.
  FcResult result = FcResultNoMatch;
  const FontSet sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return {};
  std::vector<FontFace> faces;
  for (int i = 0; i < sorted->nfont && faces.size() < kMaxFallbackFaces; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (!can_draw(font, c)) continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    FontFace face{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(face.file, ignored)) continue;
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace tavrin::platform
