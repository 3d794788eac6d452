/*
 * Starts, stops and times a run through flags that the window, the engine thread and the watcher
 * thread all read. An operation that raises a flag first writes the data that goes with it, so a
 * thread that sees the flag finds that data in place. Stopping only lowers the running flag; the
 * sleeping engine thread notices at its next slice, and the release waits let a closing window
 * learn when nothing is held any more. The launch at the end fills the record before either thread
 * can touch it.
 */
#include "engine/engine_shared.h"

#include <algorithm>

#include <cassert>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/key_names.h"
#include "engine/run_loop.h"
#include "engine/watcher.h"
#include "platform/timing.h"

namespace tavrin {

namespace {

// Bounds how long a stop can go unnoticed during a wait, apart from a late wake-up.
constexpr auto kSleepSlice = std::chrono::milliseconds(5);
constexpr auto kReleasePoll = std::chrono::milliseconds(1);

}  // namespace

void Placements::add(Placement placement) {
  // A ring: once all slots are filled, each new place overwrites the oldest one. The 65th place
  // (count_ 64) goes to slot 0.
  recent_[count_ % kKept] = placement;
  ++count_;
}

std::optional<Placement> Placements::last() const {
  if (count_ == 0) return std::nullopt;
  return recent_[(count_ - 1) % kKept];
}

// Compares squared distances. With the run's place at (100, 100), a pointer at (106, 108) gives 36
// + 64 = 100 and is still near; (107, 108) gives 113 and is not.
bool Placements::moved_away(platform::ScreenPoint pointer, Clock::time_point since) const {
  if (count_ == 0) return false;
  const auto near = [pointer](const Placement& placement) {
    const std::int64_t dx = std::int64_t{pointer.x} - placement.at.x;
    const std::int64_t dy = std::int64_t{pointer.y} - placement.at.y;
    return dx * dx + dy * dy <= kUserMoveDistancePx * kUserMoveDistancePx;
  };
  // The last place counts whatever its age, since a pointer that rests there for minutes is still
  // where the run left it.
  if (near(*last())) return false;
  const std::size_t kept = std::min(count_, kKept);
  for (std::size_t i = 0; i < kept; ++i) {
    // Walks from newest to oldest. With 70 places added, i = 0 reads slot 69 % 64 = 5 and i = 63
    // reads slot 6, the oldest kept.
    const Placement& placement = recent_[(count_ - 1 - i) % kKept];
    if (placement.when < since) break;  // older ones are older still
    if (near(placement)) return false;
  }
  return true;
}

void EngineShared::set_status(std::string text) {
  status.set(std::move(text));
  request_redraw();
}

void EngineShared::set_status(std::string_view text) { set_status(std::string(text)); }

void EngineShared::replace_status(std::string_view expected, std::string text) {
  const bool replaced = status.with([&](std::string& current) {
    if (current != expected) return false;
    current = std::move(text);
    return true;
  });
  // Called after the status lock is released, because the redraw takes the handle's own lock and
  // no two locks may be held at once.
  if (replaced) request_redraw();
}

void EngineShared::request_redraw() {
  // The one call made under a lock: the handle must not be swapped out while it runs.
  redraw_handle.with([](RedrawHandle& handle) {
    if (handle) handle();
  });
}

void EngineShared::stop(RunEnd reason) {
  // The exchange gives the old value true to one caller only, so when two threads stop the same
  // run, the second cannot overwrite the first one's reason and time.
  if (running.exchange(false)) {
    stop_reason.store(reason);
    stopped_at.set(Clock::now());
  }
  request_redraw();
}

void EngineShared::toggle(Modifiers held_modifiers) {
  if (running.load()) {
    stop();
    return;
  }
  start_run(held_modifiers);
}

void EngineShared::start_run(Modifiers held_modifiers, bool held, std::string profile) {
  if (running.load() || recording.load()) return;
  count.store(0);
  run_started.set(Clock::now());
  start_modifiers.store(held_modifiers);
  held_run.store(held);
  run_profile.set(std::move(profile));
  stop_reason.store(RunEnd::Stopped);
  // Raised last, so a thread that reads true here already sees this run's count, modifiers and
  // profile, not those of the run before.
  running.store(true);
  request_redraw();
}

void EngineShared::begin_capture(std::uint64_t target) {
  assert(target != kCaptureNone);
  // Cleared before the target is armed; the other way round, a refusal written for the new capture
  // could be wiped.
  capture_refusal.set({});
  capture_target.store(target);
  request_redraw();
}

void EngineShared::cancel_capture(std::uint64_t target) {
  std::uint64_t expected = target;
  // Swaps only if this target is still the armed one: a late cancel of field 4 leaves field 7
  // waiting. The local copy is needed because a failed exchange writes the current value into it.
  capture_target.compare_exchange_strong(expected, kCaptureNone);
  request_redraw();
}

void EngineShared::begin_recording() {
  if (running.load()) return;
  // Emptied before the flag goes up, so that no step of the new recording is lost.
  recorded_steps.with([](std::vector<Step>& steps) { steps.clear(); });
  recording.store(true);
  set_status("Recording clicks… press the record hotkey to finish");
}

void EngineShared::end_recording() {
  recording.store(false);
  std::vector<Step> taken = recorded_steps.with([](std::vector<Step>& steps) {
    std::vector<Step> out = std::move(steps);
    steps = {};
    return out;
  });
  const std::size_t n = taken.size();
  // A recording without steps leaves recording_result as it was. The count is taken above because
  // the move empties the vector.
  if (n > 0) recording_result.set(std::move(taken));
  set_status("Recorded " + std::to_string(n) + " steps");
}

void EngineShared::begin_pick(std::uint64_t target) {
  assert(target == kPickFixedPoint || target == kPickSequenceStep || target == kPickWindow);
  // Set before the target, so whoever sees the pick armed also finds its time.
  pick_armed.set(Clock::now());
  pick_target.store(target);
  if (target == kPickWindow) {
    set_status("Click the window to send to");
  } else if (config.with([](const Config& c) { return c.window.has_value(); })) {
    set_status("Click inside the chosen window to pick a location");
  } else {
    set_status("Click anywhere on the screen to pick a location");
  }
}

bool EngineShared::point_in_window(std::int32_t x, std::int32_t y) {
  const std::optional<platform::WindowRect> rect = window_rect.get();
  if (!rect) return false;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  return rect->min_x <= fx && fx <= rect->max_x && rect->min_y <= fy && fy <= rect->max_y;
}

bool EngineShared::sleep_while_running(std::uint64_t ms, const std::function<void()>& near_end) {
  const Clock::time_point deadline = saturating_after<std::chrono::milliseconds>(Clock::now(), ms);
  bool still_running = running.load();
  while (still_running) {
    const Clock::time_point now = Clock::now();
    // A wait of 0 ms ends here at once, without calling near_end.
    if (now >= deadline) break;
    // deadline - now cannot overflow: both lie on the clock and now < deadline.
    // Slices before the last only poll for a stop, and their lateness does not
    // add up; the last one ends the wait and is timed as closely as possible.
    // A slice before it stops a whole slice short of the deadline, so that a
    // slice that wakes late does not skip the last one and near_end with it.
    const Clock::duration left = deadline - now;
    if (left <= kSleepSlice) {
      platform::precise_sleep_until(deadline, near_end);
    } else {
      // A 12 ms wait sleeps min(5, 7) = 5, then min(5, 2) = 2, and leaves exactly 5 ms for the
      // precise last slice.
      platform::precise_sleep(std::min<Clock::duration>(kSleepSlice, left - kSleepSlice));
    }
    still_running = running.load();
  }
  return still_running;
}

bool EngineShared::wait_for_release(std::chrono::milliseconds timeout) {
  // A negative timeout becomes 0; cast directly to unsigned it would turn into a nearly endless
  // wait. Even with 0 the flag is tested once.
  const Clock::time_point deadline = saturating_after<std::chrono::milliseconds>(
      Clock::now(), timeout.count() > 0 ? static_cast<std::uint64_t>(timeout.count()) : 0);
  while (action_in_progress.load()) {
    if (Clock::now() >= deadline) return false;
    platform::precise_sleep(kReleasePoll);
  }
  return true;
}

bool release_held_input(const Engine& engine, const SystemAccess& system, std::chrono::milliseconds timeout) {
  const HeldInput held = engine->held.get();
  if (held == HeldInput{}) return true;
  // Shared with the releasing thread, which may outlive this call.
  auto released = std::make_shared<std::promise<void>>();
  std::future<void> done = released->get_future();
  // Captures copies only: after a timeout the caller returns while this thread may still be
  // running.
  const bool started = start_detached_thread([held, system, released] {
    try {
      std::unique_ptr<platform::WindowFinder> finder;
      std::unique_ptr<platform::InputSynthesizer> synthesizer;
      if (held.window == platform::kNoWindow) {
        if (system.make_synthesizer) synthesizer = system.make_synthesizer();
      } else if (system.make_window_finder) {
        // The finder is declared before the synthesizer and so destroyed after it, which keeps it
        // alive while the input made from it is in use.
        if ((finder = system.make_window_finder())) synthesizer = finder->input_for(held.window);
      }
      if (synthesizer) {
        if (held.button) static_cast<void>(synthesizer->mouse_button(*held.button, platform::Direction::Release));
        if (held.key) static_cast<void>(synthesizer->key(*held.key, platform::Direction::Release));
      }
    } catch (...) {
      // Nothing more can be done for what is held; the close goes on.
    }
    // Reached after a failed attempt too, so the caller does not sit out the timeout for nothing.
    released->set_value();
  });
  // Without a thread nobody would fulfil the promise, so the wait is skipped.
  return started && done.wait_for(timeout) == std::future_status::ready;
}

// WindowGone with 12 and "clicks" gives "Window closed — 12 clicks". A new RunEnd needs a case
// here, or its text begins with the bare dash.
std::string run_end_text(RunEnd reason, std::uint64_t count, std::string_view noun) {
  std::string text;
  switch (reason) {
    case RunEnd::Stopped: text = "Stopped"; break;
    case RunEnd::Finished: text = "Finished"; break;
    case RunEnd::FailSafe: text = "Fail-safe: mouse in top-left corner"; break;
    case RunEnd::EmptySequence: text = "Sequence is empty"; break;
    case RunEnd::WindowGone: text = "Window closed"; break;
    case RunEnd::WindowRefused:
      text = "Window refused input: it runs with more rights, start Tavrin as administrator to reach it";
      break;
    case RunEnd::UserMoved: text = "Stopped: you moved the mouse"; break;
  }
  text += " — ";
  text += std::to_string(count);
  text += ' ';
  text += noun;
  return text;
}

std::string ready_text(const Hotkey& toggle, HotkeyMode mode) {
  if (mode == HotkeyMode::Hold) return "Ready — hold " + hotkey_label(toggle) + " to click";
  return "Ready — press " + hotkey_label(toggle) + " to start/stop";
}

std::string hold_refusal_text(const Hotkey& hotkey) {
  return "Hold to click cannot press " + hotkey_label(hotkey) + ", its own hotkey — choose another key or hotkey";
}

bool start_detached_thread(std::function<void()> body) {
  try {
    // Detached at once, because destroying a std::thread that is still joinable terminates the
    // program.
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // the system has no thread to give
  }
}

Engine start_engine(const Config& loaded, RedrawHandle redraw, SystemAccess system,
                    const ThreadStarter& start_thread) {
  Engine engine = std::make_shared<EngineShared>();
  engine->config.set(loaded);
  engine->redraw_handle.set(std::move(redraw));
  engine->set_status(ready_text(loaded.hotkey_toggle, loaded.hotkey_mode));

  // Each thread waits at this gate before its first act. If the watcher cannot
  // be started, the engine thread is let through with `false` and ends there,
  // before it makes a synthesizer: a program that is about to end never clicks.
  std::promise<bool> go;
  // Shared, since both threads wait for the same answer and each holds its own copy.
  const std::shared_future<bool> gate = go.get_future().share();
  const auto start = [&](std::function<void()> body) {
    try {
      // A starter that ran this on the calling thread would block forever: the gate opens only
      // further down.
      return start_thread([gate, body = std::move(body)] {
        if (gate.get()) body();
      });
    } catch (...) {
      return false;  // a starter that throws has started nothing either
    }
  };
  const char* failed = nullptr;
  // The lambda's copy of the shared pointer keeps the record alive for as long as the thread runs.
  // The watcher is tried only once the engine thread has started.
  if (!start([engine, system] { run_engine(engine, system.make_synthesizer, system.make_window_finder); })) {
    failed = "engine";
  } else if (!start([engine, system] { run_watcher(engine, system.make_poller, system.make_window_finder); })) {
    failed = "watcher";
  }
  // Must come before the throw: a promise destroyed without a value would make get() throw in the
  // waiting engine thread.
  go.set_value(failed == nullptr);
  if (failed != nullptr) {
    throw ThreadStartError(std::string("the ") + failed + " thread could not be started");
  }
  return engine;
}

}  // namespace tavrin
