// UTF-8 and UTF-16 helpers for settings files and profile names. Pure
// functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar value at the front of `bytes` and drops its bytes. An
// ill-formed sequence yields U+FFFD and drops its maximal ill-formed subpart
// (at least one byte), so a loop over a string always ends. `bytes` must not be
// empty.
char32_t pop_scalar(std::string_view& bytes);

void append_utf8(std::string& out, char32_t scalar);

// Converts to well-formed UTF-8, each ill-formed subpart becoming U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);
std::string utf8_from_utf16(std::u16string_view units);  // lone surrogates become U+FFFD

// Alphabetic property or general category Nd, Nl or No, per the Unicode
// character database that the generated range table was made from.
bool is_alphanumeric(char32_t scalar);

// General category Mn, Mc or Me: a mark that belongs to the character before
// it (an accent, a vowel sign, a virama, a tone mark). Some are also
// alphanumeric (a Devanagari vowel sign is Alphabetic); most are not.
bool is_combining_mark(char32_t scalar);

}  // namespace tavrin
