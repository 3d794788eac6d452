/*
 * Checks the UTF-8, UTF-16 and character-class helpers against fixed tables of code points and
 * byte strings, with edge cases beside ordinary text.
 */
#include "settings/unicode.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Unicode, Utf8ValidityFollowsTheStandardForms) {
  // Literals convert to std::string up to their first NUL, so a case holding a zero byte would be
  // cut short.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD", true},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // truncated
      {"\x80", false},              // stray continuation
      {"\xFE", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(Unicode, ConversionsReplaceWhatIsIllFormed) {
  // The literals are split because \xFF would otherwise swallow the hex digit b. The truncated E2
  // 82 yields one U+FFFD, not two.
  EXPECT_EQ(utf8_with_replacement("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_with_replacement("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_from_utf16(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  // Only D83D DE00 pairs up, giving U+1F600; the lone surrogate on either side becomes U+FFFD.
  EXPECT_EQ(utf8_from_utf16(u"\xDC00\xD83D\xDE00\xD83D"),
            "\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(utf8_from_utf16(u"\u00C9lan"), "\xC3\x89lan");
}

TEST(Unicode, AlphanumericMeansAlphabeticOrNumeric) {
  // U+0345 is a combining mark yet alphabetic, unlike U+0301 below.
  for (char32_t yes : {U'a', U'Z', U'0', U'\u00E9', U'\u0663', U'\u2160', U'\u00BD', U'\u65E5',
                       U'\u0345', U'\U0001D400', U'\U00020000'}) {
    EXPECT_TRUE(is_alphanumeric(yes)) << static_cast<unsigned>(yes);
  }
  for (char32_t no : {U' ', U'_', U'-', U'.', U'/', U'\u00A0', U'\u0301', U'\uFFFD',
                      U'\U0001F600', U'\U0010FFFF', char32_t{0}}) {
    EXPECT_FALSE(is_alphanumeric(no)) << static_cast<unsigned>(no);
  }
}

TEST(Unicode, CombiningMarksAreTheThreeMarkCategories) {
  for (char32_t yes : {U'\u0301', U'\u094D', U'\u093E', U'\u0E49', U'\u05B4', U'\u20E3', U'\U000E0100'}) {
    EXPECT_TRUE(is_combining_mark(yes)) << static_cast<unsigned>(yes);
  }
  // U+00B4 and U+02CA look like accents but are spacing characters, not marks.
  for (char32_t no : {U'a', U'\u0939', U'\u0E21', U'\u00B4', U'\u02CA', U' ', U'\uFFFD'}) {
    EXPECT_FALSE(is_combining_mark(no)) << static_cast<unsigned>(no);
  }
}

}  // namespace
}  // namespace tavrin
