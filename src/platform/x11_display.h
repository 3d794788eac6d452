// An Xlib connection of the platform layer's own, and the ownership of what
// XCB hands back.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/x11_connect_lock.h"

namespace tavrin::platform {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A new connection to the display that $DISPLAY names; null when there is none.
// Any thread (opened under x11_connect_mutex).
inline DisplayPtr open_display() {
  const std::lock_guard lock(x11_connect_mutex);
  return DisplayPtr(XOpenDisplay(nullptr));
}

// Frees a reply or an error that XCB allocated with malloc.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace tavrin::platform
