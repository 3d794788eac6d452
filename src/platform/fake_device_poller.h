// Scripted device states for tests: each poll serves the next state of the
// script; once the script is used up, polls keep serving the last state served,
// so a key or button that was last seen down stays held.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/device_poller.h"

namespace tavrin::platform {

// Shared between a test and the pollers it hands out (through factory()), so a
// test on its own thread can feed a watcher that polls on another.
// Every member may be called from any thread.
class ScriptedDevices : public std::enable_shared_from_this<ScriptedDevices> {
 public:
  static std::shared_ptr<ScriptedDevices> create();

  // Appends one state to the script.
  void push(const DeviceState& state);

  // The next state of the script (or the last one served), counting the poll.
  DeviceState next();

  // Polls served so far.
  std::size_t polls() const;

  // Waits until polls() reaches at least `count`; false on timeout.
  bool wait_for_polls(std::size_t count, std::chrono::milliseconds timeout) const;

  // Waits until every pushed state has been served and one more poll has
  // happened (so the watcher has acted on the last state); false on timeout.
  bool wait_until_drained(std::chrono::milliseconds timeout) const;

  // Makes pollers that read from this script.
  DevicePollerFactory factory();

 private:
  ScriptedDevices() = default;

  mutable std::mutex mutex_;
  std::deque<DeviceState> pending_;
  DeviceState last_{};
  std::size_t polls_ = 0;
  std::size_t drained_at_ = 0;  // polls_ when pending_ last became empty
};

}  // namespace tavrin::platform
