// The X server with two monitors that the test script starts
// (scripts/xorg-monitors.sh), named by TAVRIN_MONITORS_DISPLAY, and what the
// tests on it share: its layout, read from RandR, windows that report the
// clicks they receive, and a person's click on the screen.
#pragma once

#include "ui/e2e_support.h"
// clang-format off
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <string>
#include <vector>

namespace e2e {

struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The primary output and one left of it, in root window pixels. On Windows,
// positions count from the primary's corner instead.
struct MonitorLayout {
  Monitor primary;
  Monitor left;

  // A point of the root window as Windows (wine) numbers it.
  struct Point {
    int x;
    int y;
  };
  Point on_windows(Point root) const { return {root.x - primary.x, root.y - primary.y}; }
};

inline const char* monitors_display() { return std::getenv("TAVRIN_MONITORS_DISPLAY"); }

// The layout, or absent (with the reason in `why`) when the server lacks a
// primary or a monitor left of it, or when a monitor covers the root window's
// top-left pixel, which the tests need off every monitor.
inline std::optional<MonitorLayout> monitor_layout(::Display* d, std::string& why) {
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  std::optional<Monitor> primary;
  std::optional<Monitor> left;
  bool corner_covered = false;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    const Monitor monitor{m.x, m.y, m.width, m.height};
    if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) corner_covered = true;
    if (m.primary) primary = monitor;
  }
  for (int i = 0; i < count && primary; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (!m.primary && m.x + m.width <= primary->x) left = Monitor{m.x, m.y, m.width, m.height};
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  if (!primary || !left) {
    why = "needs a primary monitor and one left of it";
    return std::nullopt;
  }
  if (corner_covered) {
    why = "needs the root window's top-left pixel outside every monitor";
    return std::nullopt;
  }
  return MonitorLayout{*primary, *left};
}

// A sequence step of a left single click at p, as config.json holds it.
inline std::string step_json(MonitorLayout::Point p) {
  return R"({"x": )" + std::to_string(p.x) + R"(, "y": )" + std::to_string(p.y) +
         R"(, "button": "Left", "kind": "Single", "delay_ms": 0})";
}

// A person's click at a point of the screen, long enough for the watcher's
// 8 ms polls to see.
inline void click_screen(::Display* d, int x, int y) {
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(60ms);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(60ms);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

// Where a top-level window's top-left pixel is on the root window.
inline MonitorLayout::Point window_origin(::Display* d, Window window) {
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

}  // namespace e2e
