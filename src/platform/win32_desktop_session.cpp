#include "platform/desktop_session.h"

namespace tavrin::platform {

// Windows has no Wayland: a variable of that name left in the environment
// (by a shell from a Linux habit, or by wine) means nothing here.
bool wayland_session() { return false; }

}  // namespace tavrin::platform
