// Writes the program's icon as files, drawn afresh at every size, since a
// scaled-down bitmap would blur at 16 pixels:
//
//   make_icon_files OUT.ico          the .ico for the Windows build
//   make_icon_files --hicolor DIR    DIR/<n>x<n>/apps/tavrin.png for the
//                                    desktop's hicolor icon theme
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ui/icon.h"
#include "tools/icon_files.h"

namespace {

// The sizes Windows shows icons at across its views and display scales.
constexpr std::array kIcoSizes = {16, 24, 32, 48, 64, 128, 256};

// The sizes of the hicolor theme that desktops look in first.
constexpr std::array kHicolorSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Written under a temporary name and renamed, so that a failed run leaves no
// half-written file that looks up to date to the build.
bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  return !error;
}

bool write_ico(const std::filesystem::path& path) {
  std::vector<tavrin::IconImage> images;
  for (const int size : kIcoSizes) images.push_back({size, tavrin::draw_icon(size)});
  return write_file(path, tavrin::encode_ico(images));
}

bool write_hicolor(const std::filesystem::path& dir) {
  for (const int size : kHicolorSizes) {
    const std::string edge = std::to_string(size);
    const std::filesystem::path folder = dir / (edge + "x" + edge) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !write_file(folder / "tavrin.png", tavrin::encode_png({size, tavrin::draw_icon(size)}))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hicolor = argc == 3 && std::string_view(argv[1]) == "--hicolor";
  if (argc != 2 && !hicolor) {
    std::fprintf(stderr, "usage: make_icon_files OUT.ico | make_icon_files --hicolor DIR\n");
    return 2;
  }
  const char* out = argv[argc - 1];
  if (!(hicolor ? write_hicolor(out) : write_ico(out))) {
    std::fprintf(stderr, "make_icon_files: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
