// What kind of desktop session the program runs in.
#pragma once

namespace tavrin::platform {

// Whether the program runs in a Wayland session: on Linux, XDG_SESSION_TYPE is
// "wayland" or WAYLAND_DISPLAY is set and not empty; on Windows never. There the
// program itself still runs through XWayland, but XTest's clicks and keys reach
// only X11 programs, and the key state is seen only while an X11 window has the
// focus. Reads the environment on every call (two getenv calls, cheap enough
// for each frame). Any thread, as long as no other thread changes the
// environment.
bool wayland_session();

}  // namespace tavrin::platform
