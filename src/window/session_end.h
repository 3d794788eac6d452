// The end of the user's session (log-off, shut-down) closing the window the
// normal way: the run stops, held input is released, the settings are saved.
#pragma once

#include <functional>

struct GLFWwindow;

namespace tavrin {

// While it lives, the end of the session calls `on_end` once, on the window
// thread, before the system ends the process. On Windows that is when the window
// gets WM_ENDSESSION: the system ends a program as soon as it has answered it,
// with no close request first, so all of closing happens inside `on_end`. On
// Linux the end of a session comes as SIGTERM (platform/close_signals.h) and
// this does nothing. Window thread only.
class SessionEndWatch {
 public:
  SessionEndWatch(GLFWwindow* window, std::function<void()> on_end);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;
};

}  // namespace tavrin
