// Keys and buttons held down on the X server with xdotool, for tests that drive
// the real devices. Include it last: it brings Xlib's macros (None, Bool,
// Status), which clash with names in gtest and the standard headers.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace tavrin::x11_test {

inline bool xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The keycode of a keysym as a number for xdotool, which then presses that one
// key alone: given a keysym it may add the modifiers it thinks the keysym needs
// (Control_R comes with Control_L, KP_5 with Num_Lock). xdotool reads a single
// digit as the digit's keysym, so keycodes below 10 (Escape) go by keysym.
inline std::string xdotool_key(const char* keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return keysym;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XCloseDisplay(display);
  return code < 10 ? std::string(keysym) : std::to_string(code);
}

// Releases whatever a test held down, even when the test fails half-way, so the
// next test (and the next run: Xvfb runs with -noreset) starts with nothing held.
class HeldInput {
 public:
  HeldInput() = default;
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
  ~HeldInput() { release_all(); }

  bool key_down(const char* keysym) {
    const std::string key = xdotool_key(keysym);
    releases_.push_back("keyup " + key);
    return xdotool("keydown " + key);
  }

  bool button_down(int button) {
    releases_.push_back("mouseup " + std::to_string(button));
    return xdotool("mousedown " + std::to_string(button));
  }

  // In the reverse order of pressing.
  void release_all() {
    for (auto it = releases_.rbegin(); it != releases_.rend(); ++it) xdotool(*it);
    releases_.clear();
  }

 private:
  std::vector<std::string> releases_;
};

}  // namespace tavrin::x11_test
