/*
 * Converts between UTF-8, UTF-16 and single scalar values, and classifies scalars by table lookup.
 * decode_front reads one sequence and judges it; pop_scalar and is_valid_utf8 both advance by the
 * length it reports, so replacing and validating agree on where a sequence ends. Both converters
 * to UTF-8 write through append_utf8, which keeps surrogates and out-of-range values out of the
 * result. No state is kept between calls.
 */
#include "settings/unicode.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <span>

namespace tavrin {
namespace {

// Both ends are inclusive.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// in_ranges does a binary search, so the entries must be in ascending order and must not overlap.
constexpr CodeRange kAlnumRanges[] = {
#include "settings/unicode_alnum_ranges.inc"
};

constexpr CodeRange kMarkRanges[] = {
#include "settings/unicode_mark_ranges.inc"
};

bool in_ranges(std::span<const CodeRange> ranges, char32_t scalar) {
  // upper_bound finds the first range that starts after the scalar, so the range just before it is
  // the one candidate that can contain it. When there is none before it, the scalar lies below the
  // whole table.
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), scalar,
                                   [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && scalar <= std::prev(it)->last;
}

}  // namespace

namespace {

struct Decoded {
  char32_t scalar;     // U+FFFD when !valid
  std::size_t length;  // bytes used; for an ill-formed sequence its maximal subpart
  bool valid;
};

// The input must hold at least one byte, since the lead byte is read unchecked. E2 82 AC gives
// 0x2, then 0x82, then 0x20AC as each trailing byte adds six bits.
Decoded decode_front(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t scalar = 0;
  // The allowed range of the second byte excludes overlong forms, surrogates
  // and values above U+10FFFF in one test.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Lands here for 80 to C1 and F5 to FF, which cannot begin a sequence.
    return {kReplacementCharacter, 1, false};
  }
  std::size_t i = 1;
  for (; i < length && i < bytes.size(); ++i) {
    const unsigned char byte = at(i);
    // ED A0 80 (a surrogate) stops at A0, which is above 9F; ED is then dropped alone and the next
    // two bytes fail as leads, giving three U+FFFD.
    if (i == 1 ? (byte < low || byte > high) : (byte & 0xC0) != 0x80) break;
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  // The byte that broke the sequence is not counted, so it is decoded afresh next time: E2 82 41
  // yields U+FFFD with length 2, then "A".
  if (i < length) return {kReplacementCharacter, i, false};
  return {scalar, length, true};
}

}  // namespace

char32_t pop_scalar(std::string_view& bytes) {
  assert(!bytes.empty());
  const Decoded d = decode_front(bytes);
  bytes.remove_prefix(d.length);
  return d.scalar;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Decoded d = decode_front(bytes);
    // The flag is tested rather than the scalar, because a correctly encoded U+FFFD is valid
    // input.
    if (!d.valid) return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t scalar) {
  // Must come before the length is chosen, so that the replacement gets its own three-byte form.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  // A starting size, not a limit: one bad byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  while (!bytes.empty()) append_utf8(out, pop_scalar(bytes));
  return out;
}

std::string utf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // Skips the low half, which would otherwise be read again as a lone surrogate.
      ++i;
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

bool is_alphanumeric(char32_t scalar) { return in_ranges(kAlnumRanges, scalar); }

bool is_combining_mark(char32_t scalar) { return in_ranges(kMarkRanges, scalar); }

}  // namespace tavrin
