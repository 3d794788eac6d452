#include "engine/watcher.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/actions.h"
#include "engine/key_names.h"
#include "platform/thread_name.h"
#include "platform/timing.h"

namespace tavrin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPollPeriod{8};
// The engine thread takes up a stop within about 5 ms, or 60 ms inside a
// triple click; one that takes longer than this is held up in the system.
constexpr milliseconds kUnheededStopGrace{200};
// How long after the engine's own press of a key was last seen going out the
// key may still show as that press: the system may deliver it late (wine did,
// by tens of milliseconds under load), and a poller reports a press made since
// the poll before at the next one.
constexpr milliseconds kOwnKeyGrace{150};
// A pick click sooner than this after arming is the click on the pick button
// itself (or its bounce), not the location the user means.
constexpr milliseconds kPickArmingDelay{250};
// Clicks of one button merge into a Double or Triple step when they come this
// close in time and space.
constexpr std::uint64_t kMultiClickGapMs = 299;
constexpr std::int64_t kMultiClickDistancePx = 4;

// Stands in when the system's poller cannot be made: nothing is ever down.
class SilentPoller final : public platform::DevicePoller {
 public:
  platform::DeviceState poll() override { return {}; }
};

std::unique_ptr<platform::DevicePoller> make_poller_or_silent(
    const platform::DevicePollerFactory& make_poller) {
  try {
    if (make_poller) {
      if (auto poller = make_poller()) return poller;
    }
  } catch (...) {
    // Without a poller the hotkeys cannot work; the window still does.
  }
  return std::make_unique<SilentPoller>();
}

std::size_t ordinal(MouseButton button) { return static_cast<std::size_t>(button); }

std::string fill(std::string_view before, std::uint64_t n, std::string_view after) {
  std::string text(before);
  text += std::to_string(n);
  text += after;
  return text;
}

}  // namespace

Watcher::Watcher(Engine engine, std::unique_ptr<platform::WindowFinder> finder)
    : engine_(std::move(engine)),
      finder_(finder ? std::move(finder) : make_finder_or_none(nullptr)),
      window_(*finder_) {}

void Watcher::announce_ready() {
  engine_->watcher_ready.store(true);
  engine_->request_redraw();
}

void Watcher::poll_once(const platform::DeviceState& state, Clock::time_point now) {
  const platform::ScreenPoint at = state.pointer.value_or(platform::ScreenPoint{0, 0});
  const KeysDown keys_down = without_own_key(poll_keys_down(state.keys), now);

  const auto [hotkey_toggle, hotkey_record, failsafe, chosen] = engine_->config.with([](const Config& config) {
    return std::tuple{config.hotkey_toggle, config.hotkey_record, config.failsafe, config.window};
  });

  Readout readout{at};
  std::optional<platform::ClientArea> chosen_area;
  if (chosen) {
    chosen_area = window_.client_area(chosen, now);
    readout = chosen_area ? Readout{chosen_area->to_client(at)} : Readout{{0, 0}, true};
  }
  if (readout != shown_) {
    engine_->pointer.set(readout.at);
    engine_->window_missing.store(readout.missing);
    engine_->request_redraw();
    shown_ = readout;
  }

  // The engine thread ends a run at the fail-safe corner before each action
  // and during a hold; this ends it also while that thread is held up inside
  // a call to the system.
  if (failsafe && state.pointer && engine_->running.load() &&
      in_failsafe_corner(*state.pointer, engine_->primary_origin.get())) {
    engine_->stop(RunEnd::FailSafe);
  }
  // A window closed during a hold or a long interval ends its run now, not
  // at the run's next action. The read-out has just found the chosen window,
  // which is the run's unless the choice changed since the run began.
  if (const platform::WindowHandle run_window = engine_->run_window.load();
      run_window != platform::kNoWindow && engine_->running.load()) {
    const bool seen_now = chosen_area && window_.window() == run_window;
    if (!seen_now && !finder_->client_area(run_window)) engine_->stop(RunEnd::WindowGone);
  }

  // Before the toggle below: a run that it starts waits for these to go up.
  engine_->modifiers_down.store(modifiers_down(keys_down));
  const std::optional<KeyId> toggle_key = parse_key_name(hotkey_toggle.key);
  engine_->toggle_key_down.store(toggle_key &&
                                 std::find(keys_down.begin(), keys_down.end(), *toggle_key) != keys_down.end());

  // At most one hotkey acts per poll. When both fire at once (the same
  // combination on both rows, or both pressed together) the toggle hotkey wins;
  // otherwise a recording that it ends would be begun again by the record
  // hotkey, and equal hotkeys could never leave recording.
  const bool toggle_fired = hotkey_fired(hotkey_toggle, keys_were_down_, keys_down);
  const bool record_fired =
      !toggle_fired && hotkey_fired(hotkey_record, keys_were_down_, keys_down);
  if (toggle_fired) {
    if (engine_->recording.load()) {
      engine_->end_recording();
    } else {
      engine_->toggle(hotkey_modifiers(hotkey_toggle));
    }
  }
  if (record_fired) {
    if (engine_->recording.load()) {
      engine_->end_recording();
    } else {
      engine_->begin_recording();
      last_click_.reset();
    }
  }

  report_unheeded_stop(now);

  on_button(MouseButton::Left, state.left, at, now);
  on_button(MouseButton::Right, state.right, at, now);
  on_button(MouseButton::Middle, state.middle, at, now);

  keys_were_down_ = keys_down;
}

void Watcher::report_unheeded_stop(Clock::time_point now) {
  if (engine_->running.load() || !engine_->in_run.load()) return;
  const std::optional<Clock::time_point> stopped_at = engine_->stopped_at.get();
  if (!stopped_at || stopped_at == stop_reported_ || now - *stopped_at < kUnheededStopGrace) return;
  stop_reported_ = stopped_at;
  const Action action = engine_->config.with([](const Config& config) { return config.action; });
  engine_->replace_status("Running", run_end_text(engine_->stop_reason.load(), engine_->count.load(), action));
}

KeysDown Watcher::without_own_key(KeysDown keys_down, Clock::time_point now) {
  // Read after the devices were: a press that the state shows has already
  // been counted here.
  const bool held = engine_->own_key_down.load();
  const std::uint64_t presses = engine_->own_key_presses.load();
  const std::uint8_t key = engine_->own_key.load();
  if (held || presses != own_presses_seen_) {
    own_presses_seen_ = presses;
    own_key_until_ = now + kOwnKeyGrace;
    if (key != kNoOwnKey) own_key_ = static_cast<KeyId>(key);
  }
  if (!own_key_) return keys_down;
  const auto at = std::find(keys_down.begin(), keys_down.end(), *own_key_);
  if (at != keys_down.end()) {
    keys_down.erase(at);
  } else if (now >= own_key_until_) {
    own_key_.reset();  // up, and long enough after the engine's release: the user's again
  }
  return keys_down;
}

void Watcher::on_button(MouseButton button, bool down, platform::ScreenPoint at,
                        Clock::time_point now) {
  bool& was_down = button_was_down_[ordinal(button)];
  if (!down) {
    was_down = false;
    return;
  }
  if (was_down) return;  // held since an earlier poll
  was_down = true;

  const std::uint64_t target = engine_->pick_target.load();
  const bool picking = target != kPickNone && button == MouseButton::Left;
  // Clicks on the program's own window (its pick and record buttons among them)
  // are neither picks nor steps.
  if (engine_->point_in_window(at.x, at.y)) {
    if (picking && target == kPickWindow && pick_settled(now)) {
      engine_->set_status(std::string(window_refusal_text(platform::WindowRefusal::OwnWindow)));
    }
    return;
  }

  if (picking) {
    if (target == kPickWindow) {
      if (pick_settled(now)) complete_window_pick(at);
    } else {
      complete_pick(target, at, now);
    }
    return;
  }
  if (!engine_->recording.load()) return;
  // A click outside the window that runs send to is left out of the sequence.
  if (const auto position = run_position(at, now)) record_click(button, *position, now);
}

bool Watcher::pick_settled(Clock::time_point now) {
  const std::optional<Clock::time_point> armed = engine_->pick_armed.get();
  return armed && now - *armed >= kPickArmingDelay;
}

std::optional<platform::ScreenPoint> Watcher::run_position(platform::ScreenPoint at, Clock::time_point now) {
  const std::optional<ChosenWindow> chosen = engine_->config.with([](const Config& c) { return c.window; });
  if (!chosen) return at;
  const auto area = window_.client_area(chosen, now);
  if (!area || !area->contains(area->to_client(at))) return std::nullopt;
  return area->to_client(at);
}

void Watcher::complete_window_pick(platform::ScreenPoint at) {
  const platform::WindowAtPoint found = finder_->top_level_at(at);
  std::optional<platform::WindowIdentity> identity;
  if (found.refusal == platform::WindowRefusal::None) identity = finder_->identify(found.window);
  if (!identity) {
    // The pick stays armed for the next click.
    engine_->set_status(std::string(window_refusal_text(found.refusal)));
    return;
  }
  ++pick_number_;
  engine_->picked_window.set(PickedWindow{pick_token(kPickWindow, pick_number_), chosen_window(*identity)});
  std::uint64_t expected = kPickWindow;
  engine_->pick_target.compare_exchange_strong(expected, kPickNone);
  engine_->set_status("Sending to " + window_label(chosen_window(*identity)));
}

void Watcher::complete_pick(std::uint64_t target, platform::ScreenPoint screen_at,
                            Clock::time_point now) {
  if (!pick_settled(now)) return;  // the pick stays pending
  platform::ScreenPoint at = screen_at;
  // Into a window, the location is in its client coordinates and must lie
  // inside it; otherwise the pick stays armed for the next click.
  if (const auto chosen = engine_->config.with([](const Config& c) { return c.window; })) {
    const auto area = window_.client_area(chosen, now);
    if (!area) {
      engine_->set_status("Window not found: " + chosen->title);
      return;
    }
    at = area->to_client(screen_at);
    if (!area->contains(at)) {
      engine_->set_status("Outside " + window_label(*chosen) + " — click inside it");
      return;
    }
  }

  ++pick_number_;
  engine_->picked.set(PickedPoint{pick_token(target, pick_number_), at.x, at.y});
  // Only the pick just completed is cleared: one armed again meanwhile from the
  // window stays pending.
  std::uint64_t expected = target;
  engine_->pick_target.compare_exchange_strong(expected, kPickNone);

  std::string text = "Picked ";
  text += std::to_string(at.x);
  text += ", ";
  text += std::to_string(at.y);
  engine_->set_status(std::move(text));
}

void Watcher::record_click(MouseButton button, platform::ScreenPoint at, Clock::time_point now) {
  std::uint64_t gap_ms = 0;
  if (last_click_ && now > *last_click_) {
    gap_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(now - *last_click_).count());
  }
  const bool has_last_click = last_click_.has_value();

  // The number of steps after the click, or nothing when it merged into the last step.
  const std::optional<std::size_t> steps = engine_->recorded_steps.with(
      [&](std::vector<Step>& recorded) -> std::optional<std::size_t> {
        if (has_last_click && !recorded.empty()) {
          Step& last = recorded.back();
          const bool near = std::llabs(std::int64_t{last.x} - at.x) <= kMultiClickDistancePx &&
                            std::llabs(std::int64_t{last.y} - at.y) <= kMultiClickDistancePx;
          if (near && gap_ms <= kMultiClickGapMs && last.button == button &&
              last.kind != ClickKind::Triple) {
            last.kind = last.kind == ClickKind::Single ? ClickKind::Double : ClickKind::Triple;
            return std::nullopt;
          }
          last.delay_ms = gap_ms == 0 ? 1 : gap_ms;
        }
        recorded.push_back(Step{at.x, at.y, button, ClickKind::Single, 0});
        return recorded.size();
      });

  if (steps) engine_->set_status(fill("Recording… ", *steps, " steps"));
  last_click_ = now;
}

void run_watcher(Engine engine, platform::DevicePollerFactory make_poller,
                 platform::WindowFinderFactory make_window_finder) {
  // Nothing may leave this thread: a failed poll is dropped and the next one
  // tried 8 ms later.
  platform::name_this_thread("watcher");
  std::unique_ptr<platform::DevicePoller> poller = make_poller_or_silent(make_poller);
  Watcher watcher(std::move(engine), make_finder_or_none(make_window_finder));
  try {
    platform::prepare_precise_sleep();
  } catch (...) {
  }
  try {
    watcher.announce_ready();
  } catch (...) {
  }
  for (;;) {
    try {
      platform::precise_sleep(kPollPeriod);
      const platform::DeviceState state = poller->poll();
      watcher.poll_once(state, Clock::now());
    } catch (...) {
      // Dropped: the watcher keeps polling.
    }
  }
}

}  // namespace tavrin
