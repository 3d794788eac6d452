// The one record shared by the window, the engine thread and the watcher thread.
//
// Threading: every field that is not atomic has a lock of its own (Guarded);
// no code holds two of them at once. Atomics use sequentially consistent order.
// Every operation below may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/guarded.h"
#include "engine/key_names.h"
#include "platform/device_poller.h"
#include "platform/geometry.h"
#include "platform/input_synthesizer.h"
#include "platform/window_finder.h"
#include "settings/config.h"

namespace tavrin {

using Clock = std::chrono::steady_clock;

// now + `count` of `Unit` (milliseconds, seconds), or the end of the clock when
// that cannot be represented: a hand-edited delay of millions of years.
template <typename Unit>
Clock::time_point saturating_after(Clock::time_point now, std::uint64_t count) {
  const auto room = std::chrono::duration_cast<Unit>(Clock::time_point::max() - now).count();
  if (room < 0 || count >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  return now + Unit(static_cast<typename Unit::rep>(count));
}

// own_key when the key action's key is none of the hotkeys' keys.
inline constexpr std::uint8_t kNoOwnKey = 0xFF;

// pick_target values.
inline constexpr std::uint64_t kPickNone = 0;
inline constexpr std::uint64_t kPickFixedPoint = 1;
inline constexpr std::uint64_t kPickSequenceStep = 2;
inline constexpr std::uint64_t kPickWindow = 3;

// token = pick_target × 1,000,000 + the watcher's count of picks (this one included).
struct PickedPoint {
  std::uint64_t token = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PickedPoint&) const = default;
};

inline constexpr std::uint64_t kPickTokenBase = 1'000'000;

// A window picked to send to, with the token of its pick.
struct PickedWindow {
  std::uint64_t token = 0;
  ChosenWindow window;

  bool operator==(const PickedWindow&) const = default;
};

// The token of the watcher's `pick_number`-th pick, made for `target`.
constexpr std::uint64_t pick_token(std::uint64_t target, std::uint64_t pick_number) {
  return target * kPickTokenBase + pick_number;
}

// Whether a token belongs to a pick made for `target`.
constexpr bool is_pick_for(std::uint64_t token, std::uint64_t target) {
  return token / kPickTokenBase == target;
}

// Why a run ended, as its final status says.
enum class RunEnd : std::uint8_t {
  Stopped,
  Finished,
  FailSafe,
  EmptySequence,
  WindowGone,     // the window that the run sends to was closed
  WindowRefused,  // the system refused input into that window
  UserMoved,      // the user moved the pointer away from where the run left it
};

// Where a run on the screen left the pointer (read back after its move), and when.
struct Placement {
  platform::ScreenPoint at;
  Clock::time_point when;
};

// "Stop when I move the mouse": a pointer more than this from the run's place
// is the user's.
inline constexpr std::int64_t kUserMoveDistancePx = 10;

// The places where a run's recent moves left the pointer. A reading of the
// pointer may come late (wine replays the pointer's X events in batches), so
// a reading near any place the run left it a moment ago is the run's own.
class Placements {
 public:
  void add(Placement placement);
  std::optional<Placement> last() const;
  // Whether `pointer` lies more than kUserMoveDistancePx from the last place
  // and from every place left at or after `since`; false before the first.
  bool moved_away(platform::ScreenPoint pointer, Clock::time_point since) const;

 private:
  static constexpr std::size_t kKept = 64;
  std::array<Placement, kKept> recent_{};
  std::size_t count_ = 0;  // places added, of which the last kKept are kept
};

// A profile hotkey's request to the window: load the profile and start it.
struct ProfileStart {
  std::string profile;
  Modifiers modifiers = 0;  // the hotkey's, still held by the user's fingers
  bool held = false;        // "Hold to click": the run lasts while the hotkey is down
};

// capture_target when no hotkey field waits for a press.
inline constexpr std::uint64_t kCaptureNone = 0;

// Why a press cannot become a hotkey, as the status and the field's row say.
inline constexpr std::string_view kUnknownKeyRefusal =
    "That key cannot be a hotkey — press another key or a mouse button";
inline constexpr std::string_view kLeftRightRefusal =
    "The left and right buttons cannot be hotkeys: every click would start or stop a run";

// What ended a capture: the hotkey pressed, or nothing when Escape cancelled it.
struct CaptureResult {
  std::uint64_t target = kCaptureNone;
  std::optional<Hotkey> hotkey;
};

// What the engine thread may have put down and not yet released, and where:
// in `window` when the run sends to one, else on the screen.
struct HeldInput {
  std::optional<platform::PointerButton> button;
  std::optional<platform::KeyStroke> key;
  platform::WindowHandle window = platform::kNoWindow;

  bool operator==(const HeldInput&) const = default;
};

// Asks the window to draw a new frame. Must be safe to call from any thread.
using RedrawHandle = std::function<void()>;

struct EngineShared {
  std::atomic<bool> running{false};
  std::atomic<bool> recording{false};
  std::atomic<bool> watcher_ready{false};
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> pick_target{kPickNone};
  // True while the engine thread is inside a tick that may press a key or a
  // button; the release is always sent before it turns false again. Raised
  // before the tick reads `running`, so after stop() it can only fall: once it
  // reads false, nothing will be pressed until the next start.
  std::atomic<bool> action_in_progress{false};
  // The key that the engine thread's key action puts down, so that the
  // watcher does not take it for the user's: a run that presses the toggle
  // hotkey's key must not stop itself. The engine thread sets own_key and
  // counts the press before it goes out, and lowers own_key_down once the
  // release has gone out; the count tells the watcher of a press that came and
  // went between two of its polls. kNoOwnKey: a character without a hotkey key.
  std::atomic<std::uint8_t> own_key{kNoOwnKey};
  std::atomic<bool> own_key_down{false};
  std::atomic<std::uint64_t> own_key_presses{0};
  // Whether the toggle hotkey's key is down, as the watcher saw it at its last
  // poll with the engine's own presses left out. A run whose key action is
  // that very key waits for it to be up before its first press: pressed and
  // let go over the user's own, it would end a hold that the system then
  // repeats, and the repeat would read as a new press of the hotkey.
  std::atomic<bool> toggle_key_down{false};
  // Ctrl, Shift and Alt (Modifiers bits) as the watcher saw them at its last poll.
  std::atomic<Modifiers> modifiers_down{0};
  // The modifiers of the hotkey that started the current run: its first action
  // waits until they are up, lest it become a Ctrl+click. 0 for a run started
  // from the window. Written by toggle before it raises `running`.
  std::atomic<Modifiers> start_modifiers{0};
  // The active run was started by a hotkey in "Hold to click": it has no
  // start delay, and the watcher ends it as soon as that hotkey is up. Written
  // by start_run before it raises `running`.
  std::atomic<bool> held_run{false};
  // A hotkey field of the window waits for the next press (a token of the
  // window's, kCaptureNone when none does): the watcher fires no hotkey
  // meanwhile and hands the press over through `captured`.
  std::atomic<std::uint64_t> capture_target{kCaptureNone};
  // Why the last stop() that ended a run ended it.
  std::atomic<RunEnd> stop_reason{RunEnd::Stopped};
  // True while the engine thread performs a run, from its copy of the
  // settings until it has written the final status.
  std::atomic<bool> in_run{false};
  // The window that the active run sends to, else kNoWindow. The engine
  // thread sees the window gone only at its next action; the watcher ends the
  // run as soon as it is gone, also during a long hold or interval. Written
  // by the engine thread.
  std::atomic<platform::WindowHandle> run_window{platform::kNoWindow};

  Guarded<Config> config;
  Guarded<std::string> status;
  Guarded<std::optional<Clock::time_point>> run_started;
  Guarded<std::optional<Clock::time_point>> countdown_until;
  Guarded<std::optional<Clock::time_point>> pick_armed;
  Guarded<std::optional<PickedPoint>> picked;
  Guarded<std::optional<PickedWindow>> picked_window;
  Guarded<std::vector<Step>> recorded_steps;
  Guarded<std::optional<std::vector<Step>>> recording_result;
  Guarded<std::optional<platform::WindowRect>> window_rect;
  // The pointer as the read-out shows it: on the screen, or in the client
  // coordinates of the window that runs send to.
  Guarded<platform::ScreenPoint> pointer{platform::ScreenPoint{0, 0}};
  // A window is chosen and the watcher finds none: `pointer` means nothing.
  std::atomic<bool> window_missing{false};
  Guarded<RedrawHandle> redraw_handle;
  // Written by the engine thread before a press (or a click, whose press and
  // release go out in one call) goes to the system, cleared once the call
  // that releases it has returned; see release_held_input.
  Guarded<HeldInput> held;
  // Where the active run's recent moves left the pointer on the screen; none
  // before its first move. The engine thread writes it, the watcher compares the user's
  // pointer with it when "Stop when I move the mouse" is on.
  Guarded<Placements> placed;
  // The profile whose hotkey started the active run; empty for other starts.
  Guarded<std::string> run_profile;
  // Set by the watcher, taken by the window, which does the file work.
  Guarded<std::optional<ProfileStart>> profile_start;
  Guarded<std::optional<CaptureResult>> captured;
  // Why the press that a capture saw last cannot be a hotkey; empty when none.
  Guarded<std::string> capture_refusal;
  // When stop() last ended a run.
  Guarded<std::optional<Clock::time_point>> stopped_at;
  // The primary screen's corner, as the engine thread's synthesizer last
  // reported it, for the watcher's fail-safe test.
  Guarded<platform::ScreenPoint> primary_origin{platform::ScreenPoint{0, 0}};

  // Replaces the status text, then request_redraw.
  void set_status(std::string text);
  void set_status(std::string_view text);
  void set_status(const char* text) { set_status(std::string_view(text)); }

  // Replaces the status text by `text` only while it still reads `expected`
  // (under one lock, so a status written meanwhile by another thread stays),
  // then request_redraw.
  void replace_status(std::string_view expected, std::string text);

  // Calls the redraw handle, if any, under its lock.
  void request_redraw();

  // running := false, then request_redraw. When that ends an active run, also
  // stop_reason := reason and stopped_at := now. The engine thread writes the
  // final status with that reason (the watcher does when the engine thread is
  // held up; see Watcher::report_unheeded_stop).
  void stop(RunEnd reason = RunEnd::Stopped);

  // Stops the active run; otherwise start_run(held_modifiers).
  void toggle(Modifiers held_modifiers = 0);

  // Starts a run (count := 0, run_started := now, start_modifiers :=
  // held_modifiers, held_run := held, run_profile := profile, running := true),
  // unless a run or a recording is active, when it does nothing.
  // held_modifiers are those of the hotkey that asks for the start, still held
  // by the user's fingers; `held` marks a run that lasts while its hotkey is down.
  void start_run(Modifiers held_modifiers = 0, bool held = false, std::string profile = {});

  // Arms the hotkey capture for the window's field `target` (not kCaptureNone),
  // clearing the last refusal.
  void begin_capture(std::uint64_t target);
  // Disarms the capture of `target` if it is still armed.
  void cancel_capture(std::uint64_t target);

  // Does nothing during a run; otherwise empties recorded_steps and starts recording.
  void begin_recording();

  // Ends the recording; hands a non-empty result to the window through
  // recording_result and shows "Recorded {} steps".
  void end_recording();

  // Arms a pick: of a location (kPickFixedPoint, kPickSequenceStep) or of the
  // window to send to (kPickWindow).
  void begin_pick(std::uint64_t target);

  // Whether (x, y) lies on the program's window, edges included; false while the
  // window has not reported its rectangle.
  bool point_in_window(std::int32_t x, std::int32_t y);

  // Waits up to ms milliseconds, in slices of at most 5 ms, while running stays
  // true; returns the last value read from running. `near_end`, when given, is
  // called once half a millisecond before a wait that runs its full length
  // ends (platform::precise_sleep_until); not when a stop cuts the wait short.
  bool sleep_while_running(std::uint64_t ms, const std::function<void()>& near_end = nullptr);

  // Waits up to timeout for the action in progress (if any) to release what it
  // holds. For the window's close, after stop(): a hold ends within about 5 ms,
  // a double or triple click within 60 ms. Returns whether it was released.
  bool wait_for_release(std::chrono::milliseconds timeout);
};

using Engine = std::shared_ptr<EngineShared>;

// How the engine and the watcher thread each make their own access to the
// system, on their own thread. A factory left empty, or one that fails, gives
// a thread that reaches nothing.
struct SystemAccess {
  platform::InputSynthesizerFactory make_synthesizer;
  platform::DevicePollerFactory make_poller;
  platform::WindowFinderFactory make_window_finder;
};

// For the window's close when the engine thread has not let go of a held key
// or button in time: it may be stuck inside a call to the system. Sends the
// release of whatever `held` records, on a thread of its own (that call may get
// stuck too), through a synthesizer of its own, or into the window it went
// to through a finder of its own, and waits up to `timeout` for it. Returns
// whether the releases went out in time (true at once when nothing is held).
// Any thread.
bool release_held_input(const Engine& engine, const SystemAccess& system, std::chrono::milliseconds timeout);

// The status text of a run that ended: "Stopped — 12 clicks", with the noun
// of what the run counts (action_noun): clicks, presses, scrolls or actions.
std::string run_end_text(RunEnd reason, std::uint64_t count, std::string_view noun);

// The first status text, which names the toggle hotkey:
// "Ready — press F6 to start/stop", or "Ready — hold F6 to click".
std::string ready_text(const Hotkey& toggle, HotkeyMode mode = HotkeyMode::Toggle);

// Why a run held to click does not start when it would press its own
// hotkey's key or button (see presses_hotkey_key).
std::string hold_refusal_text(const Hotkey& hotkey);

// Starts `body` on a thread of its own and lets the thread go: it is never
// joined and ends with the process. False when no thread can be started. Must
// not run `body` on the calling thread. Any thread.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

// The program's ThreadStarter: a detached std::thread.
bool start_detached_thread(std::function<void()> body);

// start_engine's failure. what() names the thread: "the watcher thread could
// not be started".
class ThreadStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};


// Creates the shared record with a copy of the loaded settings, the redraw
// handle and the ready status text, then starts the engine thread and the
// watcher thread through `start_thread` (they run until the process ends).
// Throws ThreadStartError when either cannot be started; the engine thread, if
// it did start, then ends before it has made its input synthesizer, so it can
// never click or press a key.
Engine start_engine(const Config& loaded, RedrawHandle redraw, SystemAccess system,
                    const ThreadStarter& start_thread = start_detached_thread);

}  // namespace tavrin
