#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop_session.h"

namespace tavrin::platform {
namespace {

// Sets or clears an environment variable for one case, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
