// The system's requests to end the program (SIGINT and SIGTERM on Linux),
// turned into a close of the window the normal way, so that the settings are
// saved and no key or button is left held down.
#pragma once

#include <functional>

namespace tavrin::platform {

// Starts a thread that waits for the first request to end the program and then
// calls `on_close` once, on that thread; `on_close` must be safe to call from
// any thread. A second request ends the process at once, as the system's
// default would have.
//
// Main thread, before any other thread is started: on Linux the two signals are
// blocked in the calling thread, and every thread started afterwards inherits
// that mask, so none but the listener ever receives them. A signal that was
// ignored when the program started (a background job of a shell) stays ignored.
//
// Returns whether the listener runs. On Windows it does nothing and returns
// false: console control events do not reach a program without a console, and
// the end of the session reaches the window itself (window/session_end.h).
[[nodiscard]] bool listen_for_close_signals(std::function<void()> on_close);

}  // namespace tavrin::platform
