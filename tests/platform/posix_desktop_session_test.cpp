#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"

#include "platform/desktop_session.h"

namespace tavrin::platform {
namespace {

TEST(PosixDesktopSession, WaylandFromEitherVariable) {
  struct Case {
    const char* session_type;     // nullptr: unset
    const char* wayland_display;  // nullptr: unset
    bool wayland;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {"x11", nullptr, false},
      {"tty", "", false},         // an empty display names no compositor
      {"wayland", nullptr, true},
      {"Wayland", nullptr, false},  // the variable's values are lower case
      {nullptr, "wayland-0", true},
      {"x11", "wayland-0", true},   // a compositor is there whatever the type says
      {"wayland", "", true},
  };
  for (const Case& c : cases) {
    ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
    EXPECT_EQ(wayland_session(), c.wayland)
        << "XDG_SESSION_TYPE=" << (c.session_type ? c.session_type : "(unset)")
        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)");
  }
}

}  // namespace
}  // namespace tavrin::platform
