#include "engine/run_loop.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/actions.h"
#include "engine/key_names.h"
#include "engine/window_target.h"
#include "platform/thread_name.h"
#include "platform/timing.h"

namespace tavrin {

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(10);
constexpr std::uint64_t kSkipRetryMs = 50;
constexpr std::uint64_t kSliceMs = 5;

// Stands in when no synthesizer could be made: every call fails, which a run
// treats like any other refused input.
class NoInput final : public platform::InputSynthesizer {
 public:
  std::optional<platform::ScreenPoint> pointer_position() override { return std::nullopt; }
  bool move_to(platform::ScreenPoint) override { return false; }
  bool mouse_button(platform::PointerButton, platform::Direction) override { return false; }
  bool key(platform::KeyStroke, platform::Direction) override { return false; }
  bool wheel(std::int32_t) override { return false; }
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

// Holds action_in_progress up for the life of one tick. It is raised before
// the tick reads `running`, so that a closing window that stores false into
// `running` and then sees the flag down knows that no press can follow.
class ActionScope {
 public:
  explicit ActionScope(EngineShared& shared) : shared_(shared) { shared_.action_in_progress.store(true); }
  ~ActionScope() { shared_.action_in_progress.store(false); }
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

 private:
  EngineShared& shared_;
};

// Waits, in stop-aware slices, while any of `modifiers` is down (as the
// watcher last saw them). An action sent meanwhile would reach the program
// under the pointer as a Ctrl+click, or the key action as Ctrl+Space. Returns
// whether the run still goes on.
bool wait_while_held(EngineShared& shared, Modifiers modifiers) {
  while ((shared.modifiers_down.load() & modifiers) != 0) {
    if (!shared.sleep_while_running(kSliceMs)) return false;
  }
  return shared.running.load();
}

// Waits, in stop-aware slices, while the toggle hotkey's key is down, when the
// run's action presses that same key or button (see EngineShared::toggle_key_down).
// Returns whether the run still goes on.
bool wait_while_toggle_key_held(EngineShared& shared, const Config& config) {
  if (!presses_hotkey_key(config, config.hotkey_toggle)) return true;
  while (shared.toggle_key_down.load()) {
    if (!shared.sleep_while_running(kSliceMs)) return false;
  }
  return shared.running.load();
}

// Why input into the window stopped going through, as the run's end.
std::optional<RunEnd> window_fault(platform::WindowInput* window) {
  if (window == nullptr) return std::nullopt;
  switch (window->fault()) {
    case platform::DeliveryFault::None: return std::nullopt;
    case platform::DeliveryFault::WindowGone: return RunEnd::WindowGone;
    case platform::DeliveryFault::Refused: return RunEnd::WindowRefused;
  }
  return std::nullopt;
}

// The action loop of one run, after the start delay and the sequence test.
// Input goes to `window` when the run sends to one, else to the screen.
RunEnd run_actions(EngineShared& shared, const Config& config, platform::InputSynthesizer& screen,
                   platform::WindowInput* window) {
  platform::InputSynthesizer& synthesizer = window ? *window : screen;
  shared.set_status("Running");
  // The watcher tests the fail-safe on the screen, whatever the run sends to.
  shared.primary_origin.set(screen.primary_origin());
  const Clock::time_point run_start = Clock::now();
  shared.run_started.set(run_start);
  Rng rng;
  seed_rng(rng);
  std::uint64_t sequence_position = 0;
  std::uint64_t actions_done = 0;
  const std::uint64_t times_limit = std::max<std::uint64_t>(config.repeat_times, 1);
  const std::uint64_t secs_limit = std::max<std::uint64_t>(config.repeat_secs, 1);
  const Modifiers hotkey_held = hotkey_modifiers(config.hotkey_toggle);
  // Whether each tick begins by reading the pointer: for the fail-safe, or for
  // the test of a click where the pointer is against the program's own window.
  // "Stop when I move the mouse" compares it with where the last action left
  // it; only a run that moves the pointer on the screen has such a place.
  const bool watch_moves = config.stop_on_move && window == nullptr;
  const bool tick_reads_pointer = config.failsafe || watch_moves ||
                                  (config.action == Action::Mouse && config.target == Target::Cursor);
  std::function<void()> expect_pointer;
  if (tick_reads_pointer) expect_pointer = [&synthesizer] { synthesizer.expect_pointer_position(); };

  for (;;) {
    // The user presses the toggle hotkey's modifiers ahead of its key to stop
    // the run: no action goes out until they are up again, or the stop comes.
    if (actions_done > 0 && !wait_while_held(shared, hotkey_held)) return RunEnd::Stopped;
    std::uint64_t wait_ms = 0;
    ActionOutcome outcome = ActionOutcome::Performed;
    {
      ActionScope scope(shared);
      if (!shared.running.load()) return RunEnd::Stopped;
      if (config.repeat == RepeatMode::Times && actions_done >= times_limit) {
        return RunEnd::Finished;
      }
      if (config.repeat == RepeatMode::Duration) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - run_start).count();
        if (static_cast<std::uint64_t>(elapsed) >= secs_limit) return RunEnd::Finished;
      }
      std::optional<platform::ScreenPoint> pointer;
      if (config.failsafe || watch_moves) pointer = synthesizer.pointer_position();
      if (config.failsafe && pointer && in_failsafe_corner(*pointer, synthesizer.primary_origin())) {
        return RunEnd::FailSafe;
      }
      // Between two actions only the user moves the pointer.
      if (watch_moves && pointer && user_moved(shared, *pointer, Clock::now())) return RunEnd::UserMoved;
      wait_ms = interval_ms(config);
      outcome = perform_action(config, synthesizer, rng, sequence_position, shared, wait_ms, pointer, window);
    }
    if (const auto fault = window_fault(window)) return *fault;
    if (outcome == ActionOutcome::Skipped) {
      // Nothing counted; try again soon, or at the interval if that is shorter.
      if (!shared.sleep_while_running(std::min(wait_ms, kSkipRetryMs))) return RunEnd::Stopped;
      continue;
    }
    shared.count.fetch_add(1);
    if (config.random_ms > 0) wait_ms = saturating_add(wait_ms, rng_range(rng, 0, config.random_ms));
    ++actions_done;
    // The next tick begins with the pointer (the fail-safe, or the test for the
    // program's own window): asked for half a millisecond before the wait
    // ends, its answer is there when the tick starts, and the X server's round
    // trip no longer adds to every period.
    if (!shared.sleep_while_running(wait_ms, expect_pointer)) return RunEnd::Stopped;
  }
}

// One run, from the copy of the settings to the final status.
void perform_run(EngineShared& shared, platform::InputSynthesizer& screen,
                 platform::WindowFinder& finder) {
  shared.in_run.store(true);
  shared.placed.set(Placements{});
  const Config config = shared.config.get();
  std::unique_ptr<platform::WindowInput> window;
  if (config.window) {
    const auto found = finder.find(identity_of(*config.window));
    if (!found) {
      shared.running.store(false);
      shared.set_status("Window not found: " + config.window->title);
      shared.in_run.store(false);
      return;
    }
    window = finder.input_for(*found);
    shared.run_window.store(*found);
  }
  RunEnd reason = RunEnd::Stopped;
  bool started = true;
  // A run held to click starts at once: it lasts only while the hotkey is down.
  if (config.start_delay_s > 0 && !shared.held_run.load()) {
    shared.countdown_until.set(saturating_after<std::chrono::seconds>(Clock::now(), config.start_delay_s));
    shared.request_redraw();
    started = shared.sleep_while_running(saturating_mul(config.start_delay_s, 1000));
    shared.countdown_until.set(std::nullopt);
  }
  // Before the first action the user's finger may still be on the modifiers of
  // the hotkey that started the run; a start from the window waits for nothing.
  if (started) {
    if (config.action == Action::Mouse && config.target == Target::Sequence &&
        config.steps.empty()) {
      reason = RunEnd::EmptySequence;
    } else if (wait_while_held(shared, shared.start_modifiers.load()) &&
               wait_while_toggle_key_held(shared, config)) {
      reason = run_actions(shared, config, screen, window.get());
    }
  }
  shared.run_window.store(platform::kNoWindow);
  shared.running.store(false);
  shared.countdown_until.set(std::nullopt);
  // A stop from another thread says why it came (the user, or the watcher's
  // fail-safe).
  if (reason == RunEnd::Stopped) reason = shared.stop_reason.load();
  shared.set_status(run_end_text(reason, shared.count.load(), action_noun(config)));
  shared.in_run.store(false);
}

}  // namespace

void run_engine(Engine engine, platform::InputSynthesizerFactory make_synthesizer,
                platform::WindowFinderFactory make_window_finder) {
  platform::name_this_thread("engine");
  platform::prepare_precise_sleep();
  std::unique_ptr<platform::InputSynthesizer> synthesizer;
  try {
    if (make_synthesizer) synthesizer = make_synthesizer();
  } catch (...) {
    synthesizer.reset();
  }
  if (!synthesizer) synthesizer = std::make_unique<NoInput>();
  const std::unique_ptr<platform::WindowFinder> finder = make_finder_or_none(make_window_finder);

  for (;;) {
    try {
      while (!engine->running.load()) platform::precise_sleep(kIdlePoll);
      perform_run(*engine, *synthesizer, *finder);
    } catch (...) {
      // Only allocation can fail here (the settings copy, a status text). End
      // the run quietly and go back to waiting; the thread must not end.
      engine->action_in_progress.store(false);
      engine->running.store(false);
      engine->in_run.store(false);
      try {
        engine->countdown_until.set(std::nullopt);
      } catch (...) {
      }
    }
  }
}

}  // namespace tavrin
