// Writes tavrin.ico for the Windows build: the icon drawn afresh at every size
// Windows picks from, since a scaled-down bitmap would blur at 16 pixels.
//
//   make_icon_files OUT.ico
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "main/icon.h"
#include "tools/icon_files.h"

namespace {

// The sizes Windows shows icons at across its views and display scales.
constexpr std::array kIcoSizes = {16, 24, 32, 48, 64, 128, 256};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon_files OUT.ico\n");
    return 2;
  }
  std::vector<tavrin::IconImage> images;
  for (const int size : kIcoSizes) images.push_back({size, tavrin::draw_icon(size)});
  if (!write_file(argv[1], tavrin::encode_ico(images))) {
    std::fprintf(stderr, "make_icon_files: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
