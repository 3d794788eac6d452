// What the window's content needs from the window shell. The real shell (GLFW)
// and the UI tests each provide one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/geometry.h"

namespace tavrin {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Physical pixels per logical point.
  virtual float display_scale() = 0;
  // The window's outer rectangle in logical points; absent while the shell
  // cannot tell (for example while minimized).
  virtual std::optional<platform::WindowRect> outer_rect() = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  // Asks for a frame after the given delay (an earlier request may come first).
  virtual void request_frame_after(std::chrono::milliseconds delay) = 0;
  // A handle that any thread may call to get a new frame drawn.
  virtual std::function<void()> redraw_handle() = 0;
  // Asks for the frames that ImGui needs after a change of layout that no input
  // brought (a step added by a pick elsewhere on the screen): what a frame adds
  // is laid out in full only a frame or two later. During update.
  virtual void request_settle_frames() = 0;
};

}  // namespace tavrin
