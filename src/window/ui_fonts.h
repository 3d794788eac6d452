// The fonts the window draws with, baked for one display scale.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_fonts.h"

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

// Glyphs of the scripts that the faces above lack (Hebrew, Arabic, Devanagari,
// Thai, Chinese, Japanese, Korean…), merged into the atlas's fonts from the
// system's other faces once some text needs them: the atlas bakes none up
// front, so the first frame comes as quickly as without them. Texts note what
// they need while a frame is built (request_glyphs); before the next frame,
// prepare_frame adds it and rebuilds the atlas, whose texture the renderer then
// uploads again. Each added face is copied into the atlas once per font it
// serves, and only with the glyphs asked for: for Chinese, Japanese and Korean
// those characters, for an alphabet the letters of its block (128 code points).
//
// Only characters of the Basic Multilingual Plane are drawn (ImGui's ImWchar is
// 16 bits); scripts written right to left show their letters left to right,
// unshaped.
//
// Binds itself to the atlas (ImFontAtlas::UserData) for its lifetime; the atlas
// refers to its glyph lists, so it must outlive every build of the atlas unless
// the atlas is cleared first. Window thread only, like the atlas during frames.
class GlyphLoader {
 public:
  // Faces that may have a glyph for a character, best first.
  using FaceFinder = std::function<std::vector<platform::FontFace>(char32_t)>;

  explicit GlyphLoader(ImFontAtlas& atlas, FaceFinder find_faces = platform::find_fallback_fonts);
  ~GlyphLoader();
  GlyphLoader(const GlyphLoader&) = delete;
  GlyphLoader& operator=(const GlyphLoader&) = delete;

  // Notes the characters of `text` (UTF-8) that `font`, one of the atlas's,
  // has no glyph for. Each character is looked for once per font: one that no
  // face has is not asked for again.
  void request(ImFont* font, std::string_view text);
  // Whether characters wait to be looked for: the window then draws another
  // frame soon, which prepare_frame precedes.
  bool has_requests() const { return !pending_.empty(); }

  // Between frames, before ImGui::NewFrame, with the context current: notes
  // the characters typed since the last frame (for the default font, so that
  // the frame that shows a typed letter already has its glyph), then finds a
  // face for each character noted, merges it into the font that needs it and
  // rebuilds the atlas. Returns whether the atlas changed, and so its texture
  // must be uploaded again.
  bool prepare_frame();

  // The faces merged so far, in the order they were first used.
  const std::vector<platform::FontFace>& faces() const { return faces_; }

 private:
  // Glyphs of one face merged into one font: one entry of the atlas's
  // ConfigData, whose glyph ranges are `ranges`.
  struct Merge {
    std::size_t face = 0;  // into faces_
    ImFont* font = nullptr;
    int config = 0;        // index into the atlas's ConfigData
    std::set<char32_t> characters;
    std::vector<unsigned short> ranges;  // ImWchar pairs, 0-terminated
  };

  class Probe;

  // Whether `c` draws something, `font` has no glyph for it and it was not
  // looked for yet.
  bool lacks(const ImFont* font, char32_t c) const;
  void note(ImFont* font, char32_t c);
  // The index in faces_ of a face with a glyph for `c`, adding one found by
  // find_faces_ when none of faces_ has it.
  std::optional<std::size_t> face_for(char32_t c, Probe& probe);
  // Adds `characters` to the entry of that face in `font`, making the entry
  // (and reading the face's file) the first time. False when the file cannot
  // be read: the face is then passed over from now on.
  bool merge(std::size_t face, ImFont* font, const std::set<char32_t>& characters);

  ImFontAtlas& atlas_;
  FaceFinder find_faces_;
  std::map<ImFont*, std::set<char32_t>> pending_;
  std::set<std::pair<const ImFont*, char32_t>> handled_;
  std::vector<platform::FontFace> faces_;
  std::set<std::size_t> unreadable_;  // faces_ whose file the atlas could not take
  std::deque<Merge> merges_;          // the atlas points into each `ranges`
};

// While a frame is built: notes the characters of `text` (UTF-8) that the
// current font lacks for the glyph loader bound to its atlas, if any; their
// glyphs appear from the next frame on. Cheap when nothing is missing. Window
// thread only.
void request_glyphs(std::string_view text);

}  // namespace tavrin
