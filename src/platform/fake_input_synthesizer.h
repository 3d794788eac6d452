// A scripted input synthesizer for tests: records every call with the time it
// was made and answers the pointer position from a script.
//
// Threading: one FakeInput may be shared by any number of threads; the
// synthesizers that it makes forward to it and may live on other threads (the
// engine thread makes its own through the factory).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/input_synthesizer.h"

namespace tavrin::platform {

struct InputEvent {
  enum class Kind : std::uint8_t { PointerQuery, Move, Button, Key, Wheel };

  Kind kind = Kind::PointerQuery;
  std::chrono::steady_clock::time_point at;
  ScreenPoint point;                             // Move: the target; PointerQuery: the answer; Wheel: the pointer
  std::optional<ScreenPoint> answer;             // PointerQuery only
  PointerButton button = PointerButton::Left;    // Button only
  Direction direction = Direction::Click;        // Button and Key
  KeyStroke stroke = KeyStroke::named(NamedKey::Space);  // Key only
  std::int32_t notches = 0;                      // Wheel only; never 0
};

class FakeInput : public std::enable_shared_from_this<FakeInput> {
 public:
  static std::shared_ptr<FakeInput> create() { return std::shared_ptr<FakeInput>(new FakeInput); }

  // A synthesizer forwarding to this recorder, and a factory that makes them.
  std::unique_ptr<InputSynthesizer> make();
  InputSynthesizerFactory factory();

  // The pointer as the system would report it; absent: it cannot be read.
  // A successful move updates it, as on a real screen.
  void set_pointer(std::optional<ScreenPoint> pointer);
  // Answers for the next pointer queries, one each, before the current pointer
  // is used again. A scripted answer does not change the current pointer.
  void script_pointer(std::vector<std::optional<ScreenPoint>> answers);
  // When true, moves, buttons, keys and wheel turns report failure (and are
  // still recorded).
  void set_failing(bool failing);
  // The primary screen's corner as the system would report it; (0, 0) at first.
  void set_primary_origin(ScreenPoint origin);
  // The next call that presses a key or a button (a Press or a Click), or the
  // next pointer query, is recorded and then never returns, as a call stuck
  // inside the system would; later calls, from other synthesizers, go through.
  void block_next_press();
  void block_next_pointer_query();
  // Called with each event once it is recorded, on the thread that made the
  // call, outside the recorder's lock; one watcher at a time.
  void watch(std::function<void(const InputEvent&)> watcher);

  std::vector<InputEvent> events() const;
  std::size_t event_count() const;
  // When each expect_pointer_position hint came; kept apart from the events.
  std::vector<std::chrono::steady_clock::time_point> pointer_hints() const;
  void clear();  // the events and the hints

  // Waits until pred(events) holds or the timeout passes; returns the last result.
  bool wait_until(const std::function<bool(const std::vector<InputEvent>&)>& pred,
                  std::chrono::milliseconds timeout) const;

  // Synthesizer calls, also reachable directly.
  std::optional<ScreenPoint> pointer_position();
  ScreenPoint primary_origin() const;
  bool move_to(ScreenPoint point);
  bool mouse_button(PointerButton button, Direction direction);
  bool key(KeyStroke stroke, Direction direction);
  // Records the turn with the current pointer ((0, 0) when it cannot be
  // read); 0 notches records nothing.
  bool wheel(std::int32_t notches);
  // The same at a pointer of the caller's, for a recorder whose pointer is not
  // the turn's (a window's, whose inputs each keep their own).
  bool wheel_at(ScreenPoint pointer, std::int32_t notches);
  void expect_pointer_position();

 private:
  FakeInput() = default;
  // Records `event` and lets go of the lock; then, when `block` is set, never
  // returns.
  void record(std::unique_lock<std::mutex>& lock, InputEvent event, bool& block);
  bool record_wheel(std::unique_lock<std::mutex>& lock, ScreenPoint pointer, std::int32_t notches);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<InputEvent> events_;
  std::vector<std::chrono::steady_clock::time_point> pointer_hints_;
  std::optional<ScreenPoint> pointer_{ScreenPoint{500, 500}};
  ScreenPoint primary_origin_;
  std::deque<std::optional<ScreenPoint>> script_;
  bool failing_ = false;
  bool block_press_ = false;
  bool block_pointer_query_ = false;
  std::function<void(const InputEvent&)> watcher_;
};

// Views over a record of events.
std::vector<InputEvent> buttons_only(const std::vector<InputEvent>& events);
std::vector<InputEvent> keys_only(const std::vector<InputEvent>& events);
std::vector<InputEvent> moves_only(const std::vector<InputEvent>& events);
std::vector<InputEvent> wheels_only(const std::vector<InputEvent>& events);

// Number of completed clicks of any button: a Click, or a Release after a Press.
std::size_t click_count(const std::vector<InputEvent>& events);
// The notches of every wheel turn, added up with their signs.
std::int64_t wheel_notches(const std::vector<InputEvent>& events);

}  // namespace tavrin::platform
