/*
 * Serves a queue of device states to pollers, possibly on several threads, under one mutex. Each
 * poller holds shared ownership of the queue and takes its next state, so pollers of one script
 * share its states rather than each replaying it. The waits re-check the counters until a
 * deadline.
 */
#include "platform/fake_device_poller.h"

#include <thread>
#include <utility>

namespace tavrin::platform {
namespace {

class ScriptedPoller final : public DevicePoller {
 public:
  explicit ScriptedPoller(std::shared_ptr<ScriptedDevices> devices) : devices_(std::move(devices)) {}

  DeviceState poll() override { return devices_->next(); }

 private:
  std::shared_ptr<ScriptedDevices> devices_;
};

template <typename Pred>
bool wait_until(std::chrono::milliseconds timeout, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested before the clock, so a condition that already holds succeeds even with a zero timeout.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

std::shared_ptr<ScriptedDevices> ScriptedDevices::create() {
  // make_shared could not reach the private constructor.
  return std::shared_ptr<ScriptedDevices>(new ScriptedDevices());
}

void ScriptedDevices::push(const DeviceState& state) {
  std::lock_guard lock(mutex_);
  pending_.push_back(state);
}

DeviceState ScriptedDevices::next() {
  std::lock_guard lock(mutex_);
  ++polls_;
  if (!pending_.empty()) {
    last_ = std::move(pending_.front());
    pending_.pop_front();
    // With two states pushed, the second poll sets this to 2, and the drained wait ends at poll 3.
    if (pending_.empty()) drained_at_ = polls_;
  }
  return last_;
}

std::size_t ScriptedDevices::polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

bool ScriptedDevices::wait_for_polls(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] { return polls() >= count; });
}

bool ScriptedDevices::wait_until_drained(std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] {
    std::lock_guard lock(mutex_);
    return pending_.empty() && polls_ > drained_at_;
  });
}

DevicePollerFactory ScriptedDevices::factory() {
  std::shared_ptr<ScriptedDevices> self = shared_from_this();
  return [self] { return std::unique_ptr<DevicePoller>(new ScriptedPoller(self)); };
}

}  // namespace tavrin::platform
