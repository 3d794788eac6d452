#include <algorithm>
#include <array>

#include "platform/device_names.h"

namespace tavrin::platform {
namespace {

// Only the ASCII letters: Windows compares these names so, whatever the locale.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() &&
         std::equal(text.begin(), text.end(), upper.begin(), [](char t, char u) { return ascii_upper(t) == u; });
}

// Windows counts the superscript digits of Latin-1 as digits of a port name.
bool is_port_digit(std::string_view digit) {
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" ||
         digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

bool is_windows_device_name(std::string_view file_name) {
  std::string_view stem = file_name.substr(0, file_name.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.size() < 3) return false;
  const std::string_view letters = stem.substr(0, 3);
  if (stem.size() == 3) {
    constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    return std::any_of(kDevices.begin(), kDevices.end(),
                       [&](std::string_view device) { return equals_ignoring_ascii_case(letters, device); });
  }
  return (equals_ignoring_ascii_case(letters, "COM") || equals_ignoring_ascii_case(letters, "LPT")) &&
         is_port_digit(stem.substr(3));
}

}  // namespace tavrin::platform
