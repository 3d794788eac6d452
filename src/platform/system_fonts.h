// Where the system keeps the font files that the window draws with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavrin::platform {

enum class SystemFont : std::uint8_t {
  Sans,      // the regular sans-serif face
  SansBold,  // its bold face
  Mono,      // a monospace face
};

// The file of a TrueType or OpenType face of that kind: on Linux the best match
// that fontconfig gives (DejaVu is preferred), on Windows Segoe UI, Segoe UI Bold
// and Consolas from the system's Fonts folder. Absent when no such file exists.
// Any thread.
[[nodiscard]] std::optional<std::filesystem::path> find_system_font(SystemFont font);

}  // namespace tavrin::platform
