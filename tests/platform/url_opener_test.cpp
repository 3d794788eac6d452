/*
 * Checks which addresses is_web_url() accepts, and that open_url() itself turns down other kinds,
 * without its caller asking is_web_url() first.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/url_opener.h"

namespace tavrin::platform {
namespace {

TEST(UrlOpener, OnlyWebAddressesArePassedOn) {
  struct Case {
    std::string url;
    bool accepted;
  };
  // The row with the explicit length 20 holds 18 characters of address, a NUL byte and an x.
  // Without the length the string would end at the NUL and equal the accepted first row.
  const Case cases[] = {
      {"https://tavrin.app", true},
      {"http://tavrin.app/help?x=1", true},
      {"https://", false},
      {"http://", false},
      {"", false},
      {"tavrin.app", false},
      {"file:///etc/passwd", false},
      {"--help", false},  // would read as an option of the opener
      {"javascript:alert(1)", false},
      {"HTTPS://tavrin.app", false},
      {"https://tavrin.app\n--help", false},
      {std::string("https://tavrin.app\0x", 20), false},
      {"https://tavrin.app/a b", true},  // one argument; no shell splits it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_web_url(c.url), c.accepted) << c.url;
  }
}

TEST(UrlOpener, RefusedAddressIsNotOpened) {
  EXPECT_FALSE(open_url("file:///etc/passwd"));
  EXPECT_FALSE(open_url("-x"));
}

}  // namespace
}  // namespace tavrin::platform
