// Serialises the opening of X connections within the process.
#pragma once

#include <mutex>

namespace tavrin::platform {

// Every new X connection, Xlib's and XCB's alike, finds its authority file
// through libXau, which keeps the file name in a static buffer without a lock.
// The engine thread (input synthesizer) and the watcher thread (device poller)
// connect at the same moment at start-up, so each connection the platform
// layer opens is made while holding this lock. Held only around the connect
// call itself.
inline std::mutex x11_connect_mutex;

}  // namespace tavrin::platform
