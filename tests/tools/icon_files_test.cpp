// The encoders' files, read back: PNGs through libpng and zlib, the .ico by
// its documented layout.
#include "tools/icon_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u16_le(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t u32_le(const Bytes& b, std::size_t at) { return u16_le(b, at) | u16_le(b, at + 2) << 16; }
std::uint32_t u32_be(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

// Every pixel different from its neighbours, with some fully transparent, so
// that a swapped channel, a flipped row or a shifted mask bit shows.
IconImage pattern(int size) {
  IconImage image{size, Bytes(static_cast<std::size_t>(size) * size * 4)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = static_cast<std::uint8_t>(3 * x + 5 * y);
      p[1] = static_cast<std::uint8_t>(255 - x);
      p[2] = static_cast<std::uint8_t>(7 * y + 1);
      p[3] = (x + y) % 3 == 0 ? 0 : static_cast<std::uint8_t>(100 + x);
    }
  }
  return image;
}

Bytes decode_png_with_libpng(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    ADD_FAILURE() << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    return {};
  }
  return rgba;
}

// Sizes whose scanlines fit one stored block, just overflow it (128 × 513 >
// 65,535 bytes) and span several.
TEST(IconFiles, PngReadsBackThroughLibpngPixelForPixel) {
  for (const int size : {1, 128, 256}) {
    const IconImage image = pattern(size);
    const Bytes file = encode_png(image);
    EXPECT_EQ(decode_png_with_libpng(file), image.rgba) << size;
  }
}

// libpng may forgive a wrong zlib check value; zlib's own inflate does not.
TEST(IconFiles, PngChunksCarryRightCrcsAndTheImageDataItsAdler32) {
  const IconImage image = pattern(128);
  const Bytes file = encode_png(image);
  ASSERT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

  std::vector<std::string> types;
  Bytes idat;
  for (std::size_t at = 8; at < file.size();) {
    const std::uint32_t length = u32_be(file, at);
    ASSERT_LE(at + 12 + length, file.size());
    const std::uint8_t* type_and_data = &file[at + 4];
    types.emplace_back(reinterpret_cast<const char*>(type_and_data), 4);
    EXPECT_EQ(u32_be(file, at + 8 + length), crc32(0, type_and_data, 4 + length)) << types.back();
    if (types.back() == "IDAT") idat.insert(idat.end(), type_and_data + 4, type_and_data + 4 + length);
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  Bytes scanlines(128 * (1 + 128 * 4) + 1);  // one spare byte: the stream must end exactly
  uLongf inflated = scanlines.size();
  ASSERT_EQ(uncompress(scanlines.data(), &inflated, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(inflated, scanlines.size() - 1);
}

struct IcoEntry {
  int size;
  std::uint32_t planes, bits, bytes, offset;
};

std::vector<IcoEntry> read_ico_directory(const Bytes& file) {
  EXPECT_EQ(u16_le(file, 0), 0U);
  EXPECT_EQ(u16_le(file, 2), 1U) << "an icon, not a cursor";
  std::vector<IcoEntry> entries;
  for (std::uint32_t i = 0; i < u16_le(file, 4); ++i) {
    const std::size_t at = 6 + 16 * i;
    const int width = file.at(at) == 0 ? 256 : file.at(at);
    const int height = file.at(at + 1) == 0 ? 256 : file.at(at + 1);
    EXPECT_EQ(width, height);
    EXPECT_EQ(file.at(at + 2), 0) << "no palette";
    entries.push_back(
        {width, u16_le(file, at + 4), u16_le(file, at + 6), u32_le(file, at + 8), u32_le(file, at + 12)});
  }
  return entries;
}

// A BMP entry's pixels as RGBA from the top, after checking its header, and
// that its mask marks exactly the transparent pixels, padding left clear.
Bytes decode_bmp_entry(const Bytes& entry, int size) {
  const auto n = static_cast<std::size_t>(size);
  const std::size_t mask_stride = (n + 31) / 32 * 4;
  EXPECT_EQ(u32_le(entry, 0), 40U) << "BITMAPINFOHEADER";
  EXPECT_EQ(u32_le(entry, 4), n);
  EXPECT_EQ(u32_le(entry, 8), 2 * n) << "the height counts the mask's rows";
  EXPECT_EQ(u16_le(entry, 12), 1U);
  EXPECT_EQ(u16_le(entry, 14), 32U);
  EXPECT_EQ(u32_le(entry, 16), 0U) << "BI_RGB";
  EXPECT_EQ(entry.size(), 40 + n * n * 4 + n * mask_stride);

  Bytes rgba(n * n * 4);
  const std::size_t mask_at = 40 + n * n * 4;
  for (std::size_t row = 0; row < n; ++row) {  // bottom-up
    const std::size_t y = n - 1 - row;
    for (std::size_t x = 0; x < n; ++x) {
      const std::uint8_t* bgra = &entry.at(40 + (row * n + x) * 4);
      std::uint8_t* out = &rgba[(y * n + x) * 4];
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      out[3] = bgra[3];
    }
    for (std::size_t x = 0; x < mask_stride * 8; ++x) {
      const bool set = (entry.at(mask_at + row * mask_stride + x / 8) & (0x80 >> (x % 8))) != 0;
      const bool transparent = x < n && rgba[(y * n + x) * 4 + 3] == 0;
      EXPECT_EQ(set, transparent) << "mask bit " << x << " of row " << y << " at size " << size;
    }
  }
  return rgba;
}

// Sizes with a mask row of one padded byte and of two words, the largest BMP
// one and the PNG one.
TEST(IconFiles, IcoDirectoryLeadsToEachPictureStoredWhole) {
  const std::vector<IconImage> images = {pattern(3), pattern(33), pattern(128), pattern(256)};
  const Bytes file = encode_ico(images);
  const std::vector<IcoEntry> entries = read_ico_directory(file);
  ASSERT_EQ(entries.size(), images.size());

  std::size_t expected_offset = 6 + 16 * images.size();  // the pictures follow the directory, in order
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IcoEntry& e = entries[i];
    const int size = images[i].size;
    SCOPED_TRACE(size);
    EXPECT_EQ(e.size, size);
    EXPECT_EQ(e.planes, 1U);
    EXPECT_EQ(e.bits, 32U);
    ASSERT_EQ(e.offset, expected_offset);
    ASSERT_LE(e.offset + e.bytes, file.size());
    expected_offset += e.bytes;

    const Bytes picture(file.begin() + e.offset, file.begin() + e.offset + e.bytes);
    const bool png = std::memcmp(picture.data(), "\x89PNG", 4) == 0;
    EXPECT_EQ(png, size == 256) << "PNG at 256 pixels only";
    EXPECT_EQ(png ? decode_png_with_libpng(picture) : decode_bmp_entry(picture, size), images[i].rgba);
  }
  EXPECT_EQ(expected_offset, file.size()) << "nothing after the last picture";
}

}  // namespace
}  // namespace tavrin
