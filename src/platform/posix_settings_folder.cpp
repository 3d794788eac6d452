/*
 * Picks the base folder from environment variables alone; nothing is created or looked up on disk.
 */
#include <cstdlib>

#include "platform/settings_folder.h"

namespace tavrin::platform {

std::optional<std::filesystem::path> user_settings_base() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr) {
    std::filesystem::path path(xdg);
    // An empty or relative value falls through to HOME.
    if (path.is_absolute()) return path;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

}  // namespace tavrin::platform
