#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <system_error>

namespace tavrin::platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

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

}  // namespace tavrin::platform
