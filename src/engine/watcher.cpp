#include "engine/watcher.h"

#include <algorithm>
#include <bitset>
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
// Polls in a row at which the engine's own key is down with no press of the
// engine's to explain it, after which it is the user's (about 24 ms: a finger
// holds a key longer, the engine's instant presses far shorter).
constexpr int kUserPressPolls = 3;
// A pick click sooner than this after arming is the click on the pick button
// itself (or its bounce), not the location the user means.
constexpr milliseconds kPickArmingDelay{250};
// A recorded key held alone at least this long is played back held as long;
// a shorter one is an ordinary press.
constexpr std::uint64_t kHeldKeyMs = 200;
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

// "Stop when I move the mouse": a run's own move is older than this before
// the watcher compares a reading with it.
constexpr milliseconds kMoveSettle{100};

std::size_t ordinal(MouseButton button) { return static_cast<std::size_t>(button); }

bool is_modifier(KeyId key) {
  return key == KeyId::LControl || key == KeyId::RControl || key == KeyId::LShift || key == KeyId::RShift ||
         key == KeyId::LAlt || key == KeyId::RAlt;
}

// Whether `test` holds for the start/stop, the record or any profile's hotkey.
template <typename Test>
bool any_hotkey(const Watcher::PollSettings& settings, Test test) {
  return test(settings.hotkey_toggle) || test(settings.hotkey_record) ||
         std::any_of(settings.profile_hotkeys.begin(), settings.profile_hotkeys.end(),
                     [&](const auto& entry) { return test(entry.second); });
}

// The hotkey's main key is down, whatever the modifiers: a held run goes on
// while it is, even when a modifier is let go first.
bool key_down(const Hotkey& hotkey, const KeysDown& keys_down) {
  const std::optional<KeyId> key = parse_key_name(hotkey.key);
  return key && std::find(keys_down.begin(), keys_down.end(), *key) != keys_down.end();
}

// The codes among `codes` that name a key, and those that are no key at all
// (the mouse's left and right buttons).
std::bitset<256> named_codes(const std::bitset<256>& codes) {
  std::bitset<256> named;
  for (const KeyId key : poll_keys_down(codes)) named.set(*virtual_key_code(key));
  named.set(0x01);
  named.set(0x02);
  return named;
}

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

  // One copy per poll, under one lock.
  const PollSettings settings = engine_->config.with([](const Config& config) {
    return PollSettings{config.hotkey_toggle,  config.hotkey_record, config.hotkey_mode, config.profile_hotkeys,
                        config.failsafe,       config.stop_on_move,  config.record_keys, config.window};
  });
  const Hotkey& hotkey_toggle = settings.hotkey_toggle;
  const bool failsafe = settings.failsafe;
  const std::optional<ChosenWindow>& chosen = settings.window;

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
  engine_->toggle_key_down.store(key_down(hotkey_toggle, keys_down));

  if (const std::uint64_t capture = engine_->capture_target.load(); capture != kCaptureNone) {
    take_capture(capture, state, keys_down, at);
  } else {
    fire_hotkeys(settings, keys_down);
  }
  end_released_hold(keys_down);
  if (settings.stop_on_move) stop_if_moved(state, now);

  report_unheeded_stop(now);

  if (settings.record_keys && engine_->recording.load()) record_keys(settings, keys_down, now);

  // A press of a hotkey on the middle button is neither a step nor a pick,
  // and none is taken while a hotkey field waits for a press.
  const bool middle_is_hotkey = middle_hotkey_pressed(settings, keys_down);
  const bool capturing = engine_->capture_target.load() != kCaptureNone;
  on_button(MouseButton::Left, state.left && !capturing, at, now);
  on_button(MouseButton::Right, state.right && !capturing, at, now);
  on_button(MouseButton::Middle, state.middle && !capturing && !middle_is_hotkey, at, now);

  keys_were_down_ = keys_down;
  codes_were_down_ = state.keys;
  other_key_was_down_ = state.other_key;
  left_or_right_was_down_ = state.left || state.right;
}

void Watcher::fire_hotkeys(const PollSettings& settings, const KeysDown& keys_down) {
  const Hotkey& hotkey_toggle = settings.hotkey_toggle;
  const Hotkey& hotkey_record = settings.hotkey_record;
  const HotkeyMode mode = settings.hotkey_mode;
  // At most one hotkey acts per poll. When several fire at once (the same
  // combination on two rows, or keys pressed together) the toggle hotkey wins,
  // then the record hotkey; otherwise a recording that the toggle hotkey ends
  // would be begun again by the record hotkey, and equal hotkeys could never
  // leave recording.
  if (hotkey_fired(hotkey_toggle, keys_were_down_, keys_down)) {
    if (engine_->recording.load()) {
      engine_->end_recording();
    } else {
      press_start_stop(hotkey_toggle, mode, std::nullopt);
    }
    return;
  }
  if (hotkey_fired(hotkey_record, keys_were_down_, keys_down)) {
    if (engine_->recording.load()) {
      engine_->end_recording();
    } else {
      engine_->begin_recording();
      last_step_at_.reset();
      held_key_steps_.clear();
    }
    return;
  }
  if (engine_->recording.load()) return;
  for (const auto& [profile, hotkey] : settings.profile_hotkeys) {
    if (hotkey_fired(hotkey, keys_were_down_, keys_down)) {
      press_start_stop(hotkey, mode, profile);
      return;
    }
  }
}

void Watcher::press_start_stop(const Hotkey& hotkey, HotkeyMode mode, const std::optional<std::string>& profile) {
  if (engine_->running.load()) {
    // A press during a run stops it, whatever started it; another profile's
    // hotkey goes on to start its own. That start is the window's, which
    // waits for the engine thread to end this run first.
    const std::string run_profile = engine_->run_profile.get();
    engine_->stop();
    holding_.reset();
    if (!profile || *profile == run_profile) return;
  }
  const bool held = mode == HotkeyMode::Hold;
  if (held) holding_ = hotkey;
  if (profile) {
    // Loading a profile is file work: the window does it, then starts the run.
    engine_->profile_start.set(ProfileStart{*profile, hotkey_modifiers(hotkey), held});
    engine_->request_redraw();
    return;
  }
  const Config config = engine_->config.get();
  if (held && presses_hotkey_key(config, hotkey)) {
    holding_.reset();
    engine_->set_status(hold_refusal_text(hotkey));
    return;
  }
  engine_->start_run(hotkey_modifiers(hotkey), held);
}

void Watcher::end_released_hold(const KeysDown& keys_down) {
  if (holding_ && !key_down(*holding_, keys_down)) {
    holding_.reset();
    // A profile that the window has not started yet is not started at all.
    engine_->profile_start.with([](std::optional<ProfileStart>& request) {
      if (request && request->held) request.reset();
      return 0;
    });
  }
  // Also a held run that the window started after its hotkey went up.
  if (!holding_ && engine_->held_run.load() && engine_->running.load()) engine_->stop();
}

bool Watcher::middle_hotkey_pressed(const PollSettings& settings, const KeysDown& keys_down) {
  return any_hotkey(settings, [&](const Hotkey& hotkey) {
    return parse_key_name(hotkey.key) == KeyId::MouseMiddle && hotkey_pressed(hotkey, keys_down);
  });
}

void Watcher::take_capture(std::uint64_t target, const platform::DeviceState& state, const KeysDown& keys_down,
                           platform::ScreenPoint at) {
  const auto went_down = [this](KeyId key) {
    return std::find(keys_were_down_.begin(), keys_were_down_.end(), key) == keys_were_down_.end();
  };
  for (const KeyId key : keys_down) {
    if (!went_down(key) || is_modifier(key)) continue;
    std::optional<Hotkey> hotkey;  // Escape cancels
    if (key != KeyId::Escape) {
      const Modifiers held = modifiers_down(keys_down);
      hotkey = Hotkey{(held & kModifierCtrl) != 0, (held & kModifierShift) != 0, (held & kModifierAlt) != 0,
                      std::string(key_name(key))};
    }
    std::uint64_t expected = target;
    if (engine_->capture_target.compare_exchange_strong(expected, kCaptureNone)) {
      engine_->captured.set(CaptureResult{target, std::move(hotkey)});
      engine_->capture_refusal.set({});
    }
    engine_->request_redraw();
    return;
  }
  // Refused presses leave the capture armed. A click on the program's own
  // window is the window's to judge.
  std::string_view refusal;
  const bool named_keys_only = (state.keys & ~codes_were_down_ & ~named_codes(state.keys)).none();
  if (!named_keys_only || (state.other_key && !other_key_was_down_)) refusal = kUnknownKeyRefusal;
  if ((state.left || state.right) && !left_or_right_was_down_ && !engine_->point_in_window(at.x, at.y)) {
    refusal = kLeftRightRefusal;
  }
  if (!refusal.empty()) {
    engine_->capture_refusal.set(std::string(refusal));
    engine_->set_status(refusal);
  }
}

void Watcher::stop_if_moved(const platform::DeviceState& state, Clock::time_point now) {
  // Between two actions only the user moves the pointer; during one, and
  // until the position that the run's move left has surely reached this
  // reading, the engine thread tests it itself before each action.
  const std::optional<Placement> placed = engine_->placed.with([](const Placements& places) { return places.last(); });
  const bool away = state.pointer && placed && engine_->running.load() && !engine_->action_in_progress.load() &&
                    now - placed->when >= kMoveSettle && user_moved(*engine_, *state.pointer, now);
  // Two polls in a row, so that one reading older than the run's last move
  // cannot end the run.
  moved_polls_ = away ? moved_polls_ + 1 : 0;
  if (moved_polls_ >= 2) {
    moved_polls_ = 0;
    engine_->stop(RunEnd::UserMoved);
  }
}

void Watcher::report_unheeded_stop(Clock::time_point now) {
  if (engine_->running.load() || !engine_->in_run.load()) return;
  const std::optional<Clock::time_point> stopped_at = engine_->stopped_at.get();
  if (!stopped_at || stopped_at == stop_reported_ || now - *stopped_at < kUnheededStopGrace) return;
  stop_reported_ = stopped_at;
  const std::string noun = engine_->config.with([](const Config& config) { return std::string(action_noun(config)); });
  engine_->replace_status("Running", run_end_text(engine_->stop_reason.load(), engine_->count.load(), noun));
}

KeysDown Watcher::without_own_key(KeysDown keys_down, Clock::time_point now) {
  // Read after the devices were: a press that the state shows has already
  // been counted here.
  const bool held = engine_->own_key_down.load();
  const std::uint64_t presses = engine_->own_key_presses.load();
  const std::uint8_t key = engine_->own_key.load();
  const bool engines_now = held || presses != own_presses_seen_;
  if (engines_now) {
    own_presses_seen_ = presses;
    own_key_until_ = now + kOwnKeyGrace;
    if (key != kNoOwnKey) own_key_ = static_cast<KeyId>(key);
  }
  if (!own_key_) return keys_down;
  const auto at = std::find(keys_down.begin(), keys_down.end(), *own_key_);
  if (at == keys_down.end()) {
    own_key_polls_ = 0;
    if (now >= own_key_until_) own_key_.reset();  // up, and long enough after the engine's release: the user's again
    return keys_down;
  }
  // The engine's presses that it does not hold are instants (a press and its
  // release in one call), seen down at a poll or two. Down at several polls
  // in a row while the engine neither holds it nor pressed it again, the key
  // is under the user's finger: a press of the hotkey between the run's own.
  own_key_polls_ = engines_now ? 0 : own_key_polls_ + 1;
  if (own_key_polls_ < kUserPressPolls) keys_down.erase(at);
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
  record_step(Step{at.x, at.y, button, ClickKind::Single, 0}, now);
}

void Watcher::record_keys(const PollSettings& settings, const KeysDown& keys_down, Clock::time_point now) {
  const auto is_down = [](const KeysDown& keys, KeyId key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // Released: a key held alone for longer than a press keeps its hold.
  std::erase_if(held_key_steps_, [&](const HeldKeyStep& held) {
    if (is_down(keys_down, held.key)) return false;
    const auto held_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(now - held.down).count());
    if (held.alone && held_ms >= kHeldKeyMs) {
      engine_->recorded_steps.with([&](std::vector<Step>& recorded) {
        if (held.index < recorded.size()) recorded[held.index].hold_ms = held_ms;
        return 0;
      });
    }
    return true;
  });

  const auto is_hotkeys_key = [&](KeyId key) {
    return any_hotkey(settings, [key](const Hotkey& hotkey) { return parse_key_name(hotkey.key) == key; });
  };
  for (const KeyId key : keys_down) {
    if (is_down(keys_were_down_, key) || is_modifier(key) || is_hotkeys_key(key)) continue;
    const std::optional<std::string_view> name = key_action_name(key);
    if (!name) continue;  // no key that a step could press again
    Step step{0, 0, MouseButton::Left, ClickKind::Single, 0};
    step.action = Action::Key;
    step.key = std::string(*name);
    if (const std::optional<std::size_t> index = record_step(std::move(step), now)) {
      held_key_steps_.push_back(HeldKeyStep{key, *index, now});
    }
  }
}

std::optional<std::size_t> Watcher::record_step(Step step, Clock::time_point now) {
  std::uint64_t gap_ms = 0;
  if (last_step_at_ && now > *last_step_at_) {
    gap_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(now - *last_step_at_).count());
  }
  const bool has_last_step = last_step_at_.has_value();
  // A key still down when another step begins was part of a chord or of quick
  // typing: it is played back as an ordinary press.
  for (HeldKeyStep& held : held_key_steps_) held.alone = false;

  // The position of the step, or nothing when the click merged into the last step.
  const std::optional<std::size_t> index = engine_->recorded_steps.with(
      [&](std::vector<Step>& recorded) -> std::optional<std::size_t> {
        if (has_last_step && !recorded.empty()) {
          Step& last = recorded.back();
          const bool near = std::llabs(std::int64_t{last.x} - step.x) <= kMultiClickDistancePx &&
                            std::llabs(std::int64_t{last.y} - step.y) <= kMultiClickDistancePx;
          if (step.action == Action::Mouse && last.action == Action::Mouse && near &&
              gap_ms <= kMultiClickGapMs && last.button == step.button && last.kind != ClickKind::Triple) {
            last.kind = last.kind == ClickKind::Single ? ClickKind::Double : ClickKind::Triple;
            return std::nullopt;
          }
          // A held key step holds before its wait: the wait is what is left of the gap.
          const std::uint64_t wait_ms = gap_ms > last.hold_ms ? gap_ms - last.hold_ms : 0;
          last.delay_ms = wait_ms == 0 ? 1 : wait_ms;
        }
        recorded.push_back(std::move(step));
        return recorded.size() - 1;
      });

  if (index) engine_->set_status(fill("Recording… ", *index + 1, " steps"));
  last_step_at_ = now;
  return index;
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
