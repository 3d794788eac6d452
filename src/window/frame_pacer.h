// When the window shell draws a frame. Frames come on demand: input, a redraw
// request or the content's deadline makes one due, and ImGui then needs a
// few more before what it shows has settled. Frames for input in the window
// follow at the frame interval; frames that only a redraw request or the
// deadline asks for (the pointer read-out, a status change, a run's counters)
// come at most kRedrawRate a second, since a software renderer pays for each
// one in full. Main thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace tavrin {

class FramePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // Frames after the one that takes an input event (or that asks to settle)
  // before ImGui shows its outcome in full: hover, the release of a click, a
  // widget that appears, an area that fits new content.
  static constexpr int kSettleFrames = 2;
  // The most frames a second that redraw requests alone bring.
  static constexpr int kRedrawRate = 30;
  static constexpr std::chrono::microseconds kRedrawInterval{1'000'000 / kRedrawRate};

  // An input event reached the window.
  void input() {
    due_ = true;
    for_input_ = true;
    settle_ = std::max(settle_, kSettleFrames);
  }
  // Another thread, or the content's deadline, asks for one frame.
  void redraw() { due_ = true; }
  // The frame being drawn changed the layout without input (a step that a pick
  // added): the frames that settle it must follow.
  void settle() { input(); }

  bool due() const { return due_; }
  // The earliest time of the next frame: one frame interval after the last for
  // input and its settle frames, kRedrawInterval (or the frame interval, if
  // longer) when only a redraw asks for it; at once while ImGui still holds
  // queued input, so that input arriving faster than the frame rate is applied
  // as it comes, not over the next seconds.
  TimePoint earliest(TimePoint last_frame, Duration interval) const {
    if (catching_up_) return last_frame;
    if (for_input_) return last_frame + interval;
    return last_frame + std::max<Duration>(interval, kRedrawInterval);
  }

  // When the loop, waiting for events, must wake at the latest: the earliest
  // time of a frame that is due, else the content's `deadline` (no earlier
  // than a frame may come); absent when only an event can bring a frame.
  std::optional<TimePoint> wake_at(TimePoint last_frame, Duration interval,
                                   std::optional<TimePoint> deadline) const {
    const TimePoint next = earliest(last_frame, interval);
    if (due_) return next;
    if (deadline) return std::max(*deadline, next);
    return std::nullopt;
  }

  void frame_started() {
    due_ = false;
    for_input_ = false;
  }
  // After a frame. `input_pending`: ImGui's queue still holds input events (it
  // takes a few per frame, so that a quick press and release stay two events);
  // each one still to come needs its frame and then the settle frames.
  // `mouse_down`: a held button repeats and a drag scrolls with no event to
  // wake the loop, so frames go on until it is released.
  void frame_drawn(bool input_pending, bool mouse_down) {
    if (mouse_down) settle_ = std::max(settle_, 1);
    if (settle_ > 0) {
      --settle_;
      due_ = true;
      for_input_ = true;
    }
    catching_up_ = input_pending;
    if (input_pending) input();
  }

 private:
  bool due_ = true;  // the first frame
  bool for_input_ = false;  // the frame due is one for input or its settling
  int settle_ = 0;
  bool catching_up_ = false;
};

}  // namespace tavrin
