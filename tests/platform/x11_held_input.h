// Keys and buttons held down on the X server with xdotool, and what the server
// itself reports, for tests that drive the real devices. Include it last: it brings Xlib's macros (None, Bool,
// Status), which clash with names in gtest and the standard headers.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace tavrin::x11_test {

// What the server reports on the caller's connection: where the pointer is, and
// what is held down.
struct ServerInput {
  int x = 0;
  int y = 0;
  unsigned int buttons = 0;  // Button1Mask … Button5Mask
  std::vector<KeyCode> keys;

  bool nothing_held() const { return buttons == 0 && keys.empty(); }
  bool key_down(KeyCode code) const { return std::find(keys.begin(), keys.end(), code) != keys.end(); }
};

inline ServerInput server_input(Display* display) {
  ServerInput input;
  Window root = 0;
  Window child = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &input.x, &input.y, &window_x,
                &window_y, &mask);
  input.buttons = mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (int code = 0; code < 256; ++code) {
    if ((keys[code / 8] & (1 << (code % 8))) != 0) input.keys.push_back(static_cast<KeyCode>(code));
  }
  return input;
}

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
