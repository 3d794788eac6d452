/*
 * Reports Wayland when XDG_SESSION_TYPE is exactly "wayland" or WAYLAND_DISPLAY is not empty;
 * either one is enough.
 */
#include "platform/desktop_session.h"

#include <cstdlib>
#include <cstring>

namespace tavrin::platform {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type != nullptr && std::strcmp(type, "wayland") == 0) ||
         (display != nullptr && display[0] != '\0');
}

}  // namespace tavrin::platform
