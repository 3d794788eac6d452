/*
 * Runs is_windows_device_name() over a table of file names, each paired with the expected answer,
 * so a new case needs only a new row.
 */
#include "platform/device_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::platform {
namespace {

TEST(DeviceNames, WindowsKeepsTheseStemsForDevicesInAnyCaseWithAnyExtension) {
  // Near misses sit beside the hits: COM1 and COM with a superscript one count, but COM0, COM10
  // and a superscript four do not; a space after the stem is ignored, one before it is not.
  const std::pair<const char*, bool> cases[] = {
      {"NUL", true},          {"nul.json", true},       {"Con.json", true},
      {"aux.tar.gz", true},   {"PRN", true},            {"NUL .json", true},
      {"nul:stream", true},   {"COM1.json", true},      {"com9", true},
      {"Lpt5.txt", true},     {"COM\u00B9.json", true}, {"lpt\u00B3", true},
      {"nul_.json", false},   {"null.json", false},     {"nu.json", false},
      {"COM0.json", false},   {"COM10.json", false},    {"LPT.json", false},
      {" nul.json", false},   {"a nul.json", false},    {"COM\u2074.json", false},
      {".nul.json", false},   {"\uFF2E\uFF35\uFF2C.json", false},  // fullwidth NUL
      {"", false},
  };
  for (const auto& [name, device] : cases) EXPECT_EQ(is_windows_device_name(name), device) << name;
}

}  // namespace
}  // namespace tavrin::platform
