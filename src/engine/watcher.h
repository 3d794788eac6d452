#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>
#include <limits>
#include <optional>

#include "engine/engine_shared.h"
#include "engine/key_names.h"
#include "engine/window_target.h"
#include "platform/device_poller.h"
#include "platform/geometry.h"
#include "settings/config.h"

namespace tavrin {

// Body of the watcher thread: polls the devices every 8 ms, fires the hotkeys,
// records clicks, completes picks and tracks the pointer. Creates its poller and
// its window finder on its own thread. Never returns and lets no exception out.
[[noreturn]] void run_watcher(Engine engine, platform::DevicePollerFactory make_poller,
                              platform::WindowFinderFactory make_window_finder);

// The watcher's own state and what one poll does with a device state, apart from
// the sleep and the device read, so that scripted states and times can drive it.
// Watcher thread only: one instance, used by one thread.
class Watcher {
 public:
  // `finder` picks the window to send to and places the chosen one; without
  // one, no window is ever found.
  explicit Watcher(Engine engine, std::unique_ptr<platform::WindowFinder> finder = nullptr);

  // watcher_ready := true, then request_redraw. Once, before the first poll.
  void announce_ready();

  // Acts on the devices as read at `now`: the pointer read-out, the modifiers
  // that the engine waits for, both hotkeys (on the poll where one of their keys
  // goes down), picks and the recording of clicks.
  void poll_once(const platform::DeviceState& state, Clock::time_point now);

  // What a poll reads of the settings, copied once per poll.
  struct PollSettings {
    Hotkey hotkey_toggle;
    Hotkey hotkey_record;
    HotkeyMode hotkey_mode;
    ProfileHotkeys profile_hotkeys;
    bool failsafe;
    bool stop_on_move;
    bool record_keys;
    std::optional<ChosenWindow> window;
  };

 private:
  // The keys down without the one that the engine's key action put down: it
  // stays left out while the engine holds it and until a poll sees it up a
  // while after the release (kOwnKeyGrace), so that a run pressing a hotkey's
  // key fires nothing; unless it stays down at several polls in a row without
  // a press of the engine's, as a finger holds it. A user's tap of that key
  // shorter than that, or while the engine holds it, is lost.
  KeysDown without_own_key(KeysDown keys_down, Clock::time_point now);
  // The hotkeys whose keys went down at this poll: start and stop runs,
  // recordings, and profiles' runs.
  void fire_hotkeys(const PollSettings& settings, const KeysDown& keys_down);
  // A press of the start/stop hotkey, or of `profile`'s hotkey.
  void press_start_stop(const Hotkey& hotkey, HotkeyMode mode, const std::optional<std::string>& profile);
  // "Hold to click": a held run ends when its hotkey's key is up.
  void end_released_hold(const KeysDown& keys_down);
  // Whether a hotkey on the middle button is pressed now.
  bool middle_hotkey_pressed(const PollSettings& settings, const KeysDown& keys_down);
  // A hotkey field waits for a press: the first key or allowed button that
  // goes down, with the modifiers then held, is its hotkey; Escape cancels.
  void take_capture(std::uint64_t target, const platform::DeviceState& state, const KeysDown& keys_down,
                    platform::ScreenPoint at);
  // "Stop when I move the mouse", between the run's actions.
  void stop_if_moved(const platform::DeviceState& state, Clock::time_point now);
  void on_button(MouseButton button, bool down, platform::ScreenPoint at, Clock::time_point now);
  void complete_pick(std::uint64_t target, platform::ScreenPoint at, Clock::time_point now);
  void complete_window_pick(platform::ScreenPoint at);
  // Whether the armed pick is old enough to take a click (see kPickArmingDelay).
  bool pick_settled(Clock::time_point now);
  // Where a click at `at` goes in the coordinates that runs use: the screen's,
  // or the chosen window's client area; nothing when the window is chosen but
  // absent, or the click lies outside it.
  std::optional<platform::ScreenPoint> run_position(platform::ScreenPoint at, Clock::time_point now);
  void record_click(MouseButton button, platform::ScreenPoint at, Clock::time_point now);
  // "Record keys too": each key that goes down becomes a key step, unless it
  // is a modifier, a hotkey's key, or a key that the key action cannot press.
  void record_keys(const PollSettings& settings, const KeysDown& keys_down, Clock::time_point now);
  // Appends a step to the recording, setting the last step's delay, or merges
  // a quick click into the last step; the new step's position, or nothing
  // when it merged.
  std::optional<std::size_t> record_step(Step step, Clock::time_point now);
  // A stop that the engine thread has not taken up within a grace period is
  // held up inside a call to the system: the status then says that the run has
  // ended, as the engine thread will once it comes back.
  void report_unheeded_stop(Clock::time_point now);

  Engine engine_;
  std::unique_ptr<platform::WindowFinder> finder_;
  WindowTracker window_;
  // The read-out as last stored; it starts where no pointer can be, so the
  // first poll always stores it. missing: the chosen window was not found.
  struct Readout {
    platform::ScreenPoint at;
    bool missing = false;
    bool operator==(const Readout&) const = default;
  };
  Readout shown_{{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()}};
  KeysDown keys_were_down_;  // at the previous poll: a hotkey fires on a key going down
  std::bitset<256> codes_were_down_;  // the poller's codes at the previous poll
  bool other_key_was_down_ = false;
  bool left_or_right_was_down_ = false;
  std::optional<Hotkey> holding_;  // "Hold to click": the hotkey whose hold keeps a run going
  int moved_polls_ = 0;            // polls in a row that found the pointer moved away
  std::array<bool, 3> button_was_down_{};  // by MouseButton ordinal
  std::optional<Clock::time_point> last_step_at_;  // last step recorded, or click merged
  // Key steps whose key is still down, with their position in the recording.
  struct HeldKeyStep {
    KeyId key;
    std::size_t index;
    Clock::time_point down;
    bool alone = true;  // no other step began while it was down
  };
  std::vector<HeldKeyStep> held_key_steps_;
  std::uint64_t pick_number_ = 0;                // picks completed so far
  std::uint64_t own_presses_seen_ = 0;           // the engine's key presses, as last read
  std::optional<KeyId> own_key_;                 // the engine's key, until seen up
  int own_key_polls_ = 0;                        // polls in a row own_key_ was down without the engine
  Clock::time_point own_key_until_;              // own_key_ stays the engine's until then
  std::optional<Clock::time_point> stop_reported_;  // stopped_at of the last stop reported
};

}  // namespace tavrin
