#include "tools/icon_files.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string_view>

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// From this edge on, an .ico entry is PNG.
constexpr int kPngEntrySize = 256;

void put_u16_le(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32_le(Bytes& out, std::uint32_t v) {
  put_u16_le(out, v & 0xFFFFU);
  put_u16_le(out, v >> 16);
}

void put_u32_be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// CRC-32 of PNG chunks (ISO 3309, reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// The zlib stream's check value (RFC 1950).
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % kModulus;
    b = (b + a) % kModulus;
  }
  return (b << 16) | a;
}

// A zlib stream of stored deflate blocks (RFC 1951 §3.2.4), at most 65,535 bytes each.
Bytes zlib_stored(std::span<const std::uint8_t> data) {
  constexpr std::size_t kMaxBlock = 0xFFFF;
  Bytes out = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary; 0x7801 % 31 == 0
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kMaxBlock, data.size() - at);
    const bool last = at + n == data.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
    put_u16_le(out, static_cast<std::uint32_t>(n));
    put_u16_le(out, static_cast<std::uint32_t>(~n & 0xFFFFU));
    append(out, data.subspan(at, n));
    at += n;
  } while (at < data.size());
  put_u32_be(out, adler32(data));
  return out;
}

void put_png_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
  assert(type.size() == 4);
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t crc_from = out.size();
  out.insert(out.end(), type.begin(), type.end());
  append(out, data);
  put_u32_be(out, crc32(std::span(out).subspan(crc_from)));
}

// BITMAPINFOHEADER, colour rows and mask rows, both bottom-up. The height is
// doubled: an icon bitmap counts the mask's rows too.
Bytes encode_bmp_entry(const IconImage& image) {
  const auto n = static_cast<std::uint32_t>(image.size);
  const std::uint32_t mask_stride = (n + 31) / 32 * 4;  // 1 bit a pixel, rows padded to 32 bits
  Bytes out;
  put_u32_le(out, 40);  // biSize
  put_u32_le(out, n);
  put_u32_le(out, 2 * n);
  put_u16_le(out, 1);   // biPlanes
  put_u16_le(out, 32);  // biBitCount
  put_u32_le(out, 0);   // BI_RGB
  put_u32_le(out, n * n * 4 + mask_stride * n);
  for (int i = 0; i < 4; ++i) put_u32_le(out, 0);  // resolution, palette

  for (std::uint32_t row = n; row-- > 0;) {
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint8_t* p = &image.rgba[(row * n + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (std::uint32_t row = n; row-- > 0;) {
    Bytes mask(mask_stride, 0);
    for (std::uint32_t x = 0; x < n; ++x) {
      // A set bit is transparent.
      if (image.rgba[(row * n + x) * 4 + 3] == 0) mask[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
    }
    append(out, mask);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const IconImage& image) {
  assert(image.size > 0);
  const auto n = static_cast<std::size_t>(image.size);
  assert(image.rgba.size() == n * n * 4);

  Bytes scanlines;
  scanlines.reserve(n * (1 + n * 4));
  for (std::size_t row = 0; row < n; ++row) {
    scanlines.push_back(0);  // filter: none
    append(scanlines, std::span(image.rgba).subspan(row * n * 4, n * 4));
  }

  Bytes header;
  put_u32_be(header, static_cast<std::uint32_t>(n));
  put_u32_be(header, static_cast<std::uint32_t>(n));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, not interlaced

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_png_chunk(out, "IHDR", header);
  put_png_chunk(out, "IDAT", zlib_stored(scanlines));
  put_png_chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> encode_ico(std::span<const IconImage> images) {
  std::vector<Bytes> entries;
  for (const IconImage& image : images) {
    assert(image.size > 0 && image.size <= 256);
    assert(image.rgba.size() == static_cast<std::size_t>(image.size) * image.size * 4);
    entries.push_back(image.size >= kPngEntrySize ? encode_png(image) : encode_bmp_entry(image));
  }

  Bytes out;
  put_u16_le(out, 0);  // reserved
  put_u16_le(out, 1);  // an icon, not a cursor
  put_u16_le(out, static_cast<std::uint32_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto edge = static_cast<std::uint8_t>(images[i].size % 256);  // 0 stands for 256
    out.insert(out.end(), {edge, edge, 0, 0});                         // no palette, reserved
    put_u16_le(out, 1);                                                // planes
    put_u16_le(out, 32);                                               // bits per pixel
    put_u32_le(out, static_cast<std::uint32_t>(entries[i].size()));
    put_u32_le(out, offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const Bytes& entry : entries) append(out, entry);
  return out;
}

}  // namespace tavrin
