#include "platform/system_fonts.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace tavrin::platform {
namespace {

// The system's Fonts folder.
std::optional<std::filesystem::path> fonts_folder() {
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(windows) / L"Fonts";
}

// The faces that ship with Windows for each script, best first. Collections
// (.ttc) hold the regular face first. Newer releases moved some faces into
// collections (Nirmala UI), so both names are listed.
struct ScriptFaces {
  char32_t first;
  char32_t last;
  std::array<const wchar_t*, 6> files;
};
constexpr ScriptFaces kScriptFaces[] = {
    {0x0590, 0x08FF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},  // Hebrew, Arabic, Syriac, Thaana, N'Ko
    {0x0900, 0x0DFF, {L"Nirmala.ttf", L"Nirmala.ttc", L"mangal.ttf"}},  // Devanagari … Sinhala
    {0x0E00, 0x0EFF, {L"LeelawUI.ttf", L"leelawad.ttf", L"tahoma.ttf"}},  // Thai, Lao
    {0x0F00, 0x0FFF, {L"himalaya.ttf"}},                                     // Tibetan
    {0x1000, 0x109F, {L"mmrtext.ttf"}},                                      // Myanmar
    {0x10A0, 0x10FF, {L"segoeui.ttf", L"sylfaen.ttf"}},                    // Georgian
    {0x1100, 0x11FF, {L"malgun.ttf", L"gulim.ttc"}},                       // Hangul Jamo
    {0x1200, 0x139F, {L"ebrima.ttf"}},                                       // Ethiopic
    {0x13A0, 0x167F, {L"gadugi.ttf"}},                        // Cherokee, Canadian syllabics
    {0x1780, 0x17FF, {L"LeelawUI.ttf"}},                                     // Khmer
    {0x1800, 0x18AF, {L"monbaiti.ttf"}},                                     // Mongolian
    {0x2E80, 0x30FF, {L"YuGothM.ttc", L"meiryo.ttc", L"msgothic.ttc", L"msyh.ttc"}},  // CJK signs, kana
    {0x3100, 0x312F, {L"msyh.ttc", L"msjh.ttc"}},                          // Bopomofo
    {0x3130, 0x318F, {L"malgun.ttf", L"gulim.ttc"}},                       // Hangul compatibility Jamo
    {0x3190, 0x9FFF, {L"msyh.ttc", L"YuGothM.ttc", L"msjh.ttc", L"simsun.ttc", L"meiryo.ttc", L"msgothic.ttc"}},
    {0xA960, 0xA97F, {L"malgun.ttf"}},                                       // Hangul Jamo extended
    {0xAC00, 0xD7FF, {L"malgun.ttf", L"gulim.ttc"}},                       // Hangul syllables
    {0xF900, 0xFAFF, {L"msyh.ttc", L"YuGothM.ttc", L"malgun.ttf"}},       // CJK compatibility ideographs
    {0xFB1D, 0xFDFF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},      // Hebrew and Arabic forms
    {0xFE30, 0xFE4F, {L"msyh.ttc", L"YuGothM.ttc"}},                       // CJK compatibility forms
    {0xFE70, 0xFEFF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},      // Arabic forms
    {0xFF00, 0xFFEF, {L"msyh.ttc", L"YuGothM.ttc", L"malgun.ttf"}},       // full and half width forms
};

// After a script's own faces: faces that cover many scripts and signs.
constexpr const wchar_t* kWideFaces[] = {
    L"segoeui.ttf", L"seguisym.ttf", L"Nirmala.ttf", L"ebrima.ttf", L"gadugi.ttf",
    L"seguihis.ttf", L"msyh.ttc", L"malgun.ttf", L"arial.ttf", L"tahoma.ttf",
};

}  // namespace

std::optional<std::filesystem::path> find_system_font(SystemFont font) {
  const std::optional<std::filesystem::path> folder = fonts_folder();
  if (!folder) return std::nullopt;

  const wchar_t* file = L"segoeui.ttf";
  switch (font) {
    case SystemFont::Sans: file = L"segoeui.ttf"; break;
    case SystemFont::SansBold: file = L"segoeuib.ttf"; break;
    case SystemFont::Mono: file = L"consola.ttf"; break;
  }
  std::filesystem::path path = *folder / file;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  return path;
}

std::vector<FontFace> find_fallback_fonts(char32_t c) {
  const std::optional<std::filesystem::path> folder = fonts_folder();
  if (!folder) return {};
  std::vector<FontFace> faces;
  const auto add = [&](const wchar_t* file) {
    if (file == nullptr) return;
    FontFace face{*folder / file, 0};
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(face.file, ignored)) return;
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(std::move(face));
  };
  for (const ScriptFaces& script : kScriptFaces) {
    if (c < script.first || c > script.last) continue;
    for (const wchar_t* file : script.files) add(file);
  }
  for (const wchar_t* file : kWideFaces) add(file);
  return faces;
}

}  // namespace tavrin::platform
