#include "window/ui_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>
#include <string>

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"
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

// Far above any real face (DejaVu Sans is under 1 MB; Segoe UI about 1 MB; a
// collection of Chinese, Japanese and Korean faces about 20 to 40 MB).
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

// The merged faces are baked as the fonts they join are.
constexpr int kFontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

// The file's bytes, when face `index` of it is one that FreeType can open. The
// atlas asserts on a file it cannot read and fails as a whole on a face it
// cannot open, so both are checked here, before the face is added.
std::optional<std::string> read_font(const std::optional<std::filesystem::path>& path, int index = 0) {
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
                                         static_cast<FT_Long>(bytes.size()), index, &face) == 0;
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
    config.FontBuilderFlags = kFontBuilderFlags;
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

// Characters below this belong to alphabets (Hebrew, Arabic, Devanagari, Thai…),
// whose letters are loaded a block of kAlphabetBlock at a time; from it on,
// Chinese, Japanese and Korean, one character at a time.
constexpr char32_t kAlphabetsEnd = 0x2E80;
constexpr char32_t kAlphabetBlock = 0x80;

// The characters as ImGui draws them: decoded by ImGui, each invalid sequence
// read as U+FFFD.
template <typename Each>
void for_each_character(std::string_view text, Each&& each) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    each(static_cast<char32_t>(c));
  }
}

// A face's height from ascender to descender, in ems. ImGui's FreeType builder
// bakes a face at N pixels by making that height N pixels, so faces with tall
// ascenders (Thai, Devanagari) come out smaller than their neighbours at one size.
std::optional<float> height_in_ems(const void* bytes, std::size_t size, int index) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  std::optional<float> height;
  if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size), index,
                         &face) == 0) {
    if (face->units_per_EM > 0 && face->ascender > face->descender) {
      height = static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return height;
}

// The size to merge a face into `font` at so that both have the same em, as
// text of mixed scripts is set elsewhere: in whole pixels, as the builder
// takes them.
float merged_size(const ImFont& font, const std::string& bytes, int index) {
  const ImFontConfig* own = font.ConfigData;
  const std::optional<float> font_height =
      own != nullptr ? height_in_ems(own->FontData, static_cast<std::size_t>(own->FontDataSize), own->FontNo)
                     : std::nullopt;
  const std::optional<float> merged_height = height_in_ems(bytes.data(), bytes.size(), index);
  if (!font_height || !merged_height) return font.FontSize;
  return std::max(1.0F, std::round(font.FontSize * *merged_height / *font_height));
}

// Glyph ranges (pairs of first and last, then 0) that hold just `characters`.
std::vector<ImWchar> ranges_of(const std::set<char32_t>& characters) {
  std::vector<ImWchar> ranges;
  for (const char32_t c : characters) {
    if (!ranges.empty() && ranges.back() + 1U == c) {
      ranges.back() = static_cast<ImWchar>(c);
    } else {
      ranges.push_back(static_cast<ImWchar>(c));
      ranges.push_back(static_cast<ImWchar>(c));
    }
  }
  ranges.push_back(0);
  return ranges;
}

}  // namespace

static_assert(sizeof(ImWchar) == sizeof(unsigned short), "GlyphLoader::Merge::ranges holds ImWchar");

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

// Opens faces to ask which characters they have a glyph for: each face once,
// from its file, which FreeType reads only as far as it needs.
class GlyphLoader::Probe {
 public:
  Probe() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~Probe() {
    for (const auto& [face, opened] : opened_) {
      if (opened != nullptr) FT_Done_Face(opened);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Whether `face` opens and has a glyph for `c`.
  bool has(const platform::FontFace& face, char32_t c) {
    const FT_Face opened = open(face);
    return opened != nullptr && FT_Get_Char_Index(opened, c) != 0;
  }

 private:
  FT_Face open(const platform::FontFace& face) {
    if (library_ == nullptr) return nullptr;
    // FreeType opens files by a narrow name: on Windows in the ANSI code page,
    // which holds the Fonts folder's plain name; a name it cannot hold throws.
    std::pair<std::string, int> key;
    try {
      key = {face.file.string(), face.index};
    } catch (const std::exception&) {
      return nullptr;
    }
    const auto known = opened_.find(key);
    if (known != opened_.end()) return known->second;
    FT_Face opened = nullptr;
    if (FT_New_Face(library_, key.first.c_str(), face.index, &opened) != 0) opened = nullptr;
    opened_.emplace(std::move(key), opened);
    return opened;
  }

  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int>, FT_Face> opened_;  // null: does not open
};

GlyphLoader::GlyphLoader(ImFontAtlas& atlas, FaceFinder find_faces)
    : atlas_(atlas), find_faces_(std::move(find_faces)) {
  atlas_.UserData = this;
}

GlyphLoader::~GlyphLoader() {
  if (atlas_.UserData == this) atlas_.UserData = nullptr;
}

void GlyphLoader::request(ImFont* font, std::string_view text) {
  if (font == nullptr || font->ContainerAtlas != &atlas_) return;
  for_each_character(text, [&](char32_t c) { note(font, c); });
}

bool GlyphLoader::lacks(const ImFont* font, char32_t c) const {
  // Controls draw nothing; U+FFFD is what a missing glyph is drawn as; beyond
  // U+FFFF, ImGui reads every character as U+FFFD anyway.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c >= 0xFFFD) return false;
  return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr &&
         !handled_.contains({font, c});
}

void GlyphLoader::note(ImFont* font, char32_t c) {
  if (lacks(font, c)) pending_[font].insert(c);
}

std::optional<std::size_t> GlyphLoader::face_for(char32_t c, Probe& probe) {
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    if (!unreadable_.contains(i) && probe.has(faces_[i], c)) return i;
  }
  for (platform::FontFace& face : find_faces_(c)) {
    if (std::find(faces_.begin(), faces_.end(), face) != faces_.end()) continue;  // lacks it, above
    if (!probe.has(face, c)) continue;
    faces_.push_back(std::move(face));
    return faces_.size() - 1;
  }
  return std::nullopt;
}

bool GlyphLoader::merge(std::size_t face, ImFont* font, const std::set<char32_t>& characters) {
  if (unreadable_.contains(face)) return false;
  const auto same = [&](const Merge& m) { return m.face == face && m.font == font; };
  if (const auto known = std::find_if(merges_.begin(), merges_.end(), same); known != merges_.end()) {
    known->characters.insert(characters.begin(), characters.end());
    known->ranges = ranges_of(known->characters);
    atlas_.ConfigData[known->config].GlyphRanges = known->ranges.data();
    return true;
  }

  const std::optional<std::string> bytes = read_font(faces_[face].file, faces_[face].index);
  if (!bytes) {
    unreadable_.insert(face);
    return false;
  }
  Merge& added = merges_.emplace_back(Merge{face, font, atlas_.ConfigData.Size, characters, ranges_of(characters)});
  ImFontConfig config;
  config.MergeMode = true;
  config.DstFont = font;
  config.FontNo = faces_[face].index;
  config.PixelSnapH = true;
  config.FontBuilderFlags = kFontBuilderFlags;
  const std::u8string name = faces_[face].file.filename().u8string();  // for ImGui's metrics window
  std::snprintf(config.Name, sizeof config.Name, "%s", reinterpret_cast<const char*>(name.c_str()));
  // The atlas frees the copy with IM_FREE when it is cleared or destroyed.
  void* data = IM_ALLOC(bytes->size());
  std::memcpy(data, bytes->data(), bytes->size());
  atlas_.AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()),
                              merged_size(*font, *bytes, faces_[face].index), &config, added.ranges.data());
  return true;
}

bool GlyphLoader::prepare_frame() {
  if (ImGuiContext* context = ImGui::GetCurrentContext();
      context != nullptr && context->IO.Fonts == &atlas_) {
    ImFont* typed_in = context->IO.FontDefault != nullptr ? context->IO.FontDefault
                       : atlas_.Fonts.empty()             ? nullptr
                                                          : atlas_.Fonts[0];
    for (const ImGuiInputEvent& event : context->InputEventsQueue) {
      if (typed_in != nullptr && event.Type == ImGuiInputEventType_Text) note(typed_in, event.Text.Char);
    }
  }
  if (pending_.empty()) return false;

  Probe probe;
  std::map<std::pair<std::size_t, ImFont*>, std::set<char32_t>> found;
  for (const auto& [font, characters] : std::exchange(pending_, {})) {
    for (const char32_t c : characters) {
      if (handled_.contains({font, c})) continue;  // came along with a neighbour
      handled_.insert({font, c});
      const std::optional<std::size_t> face = face_for(c, probe);
      if (!face) continue;
      std::set<char32_t>& merged = found[{*face, font}];
      merged.insert(c);
      // An alphabet is small: its other letters in the same block come along,
      // so that typing them rebuilds nothing. Chinese, Japanese and Korean,
      // from kAlphabetsEnd on, have far too many.
      if (c >= kAlphabetsEnd) continue;
      const char32_t block = c - c % kAlphabetBlock;
      for (char32_t other = block; other < block + kAlphabetBlock; ++other) {
        if (!lacks(font, other) || !probe.has(faces_[*face], other)) continue;
        handled_.insert({font, other});
        merged.insert(other);
      }
    }
  }
  bool changed = false;
  for (const auto& [into, characters] : found) changed = merge(into.first, into.second, characters) || changed;
  if (!changed) return false;

  if (!atlas_.Build()) {
    // A face that FreeType opened above but the builder could not: drop every
    // merged face, so the atlas is built as it was made. Their characters stay
    // handled and are not looked for again.
    if (!merges_.empty()) {
      for (int i = merges_.front().config; i < atlas_.ConfigData.Size; ++i) IM_FREE(atlas_.ConfigData[i].FontData);
      atlas_.ConfigData.resize(merges_.front().config);
      ImFontAtlasUpdateConfigDataPointers(&atlas_);
    }
    for (const Merge& m : merges_) unreadable_.insert(m.face);
    merges_.clear();
    atlas_.Build();
  }
  return true;
}

void request_glyphs(std::string_view text) {
  ImFont* font = ImGui::GetFont();
  if (font == nullptr || font->ContainerAtlas == nullptr) return;
  if (auto* loader = static_cast<GlyphLoader*>(font->ContainerAtlas->UserData)) loader->request(font, text);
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
