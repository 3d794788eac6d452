/*
 * Records moves, button and key strokes, wheel turns and pointer queries as time-stamped events,
 * and answers them from state that the caller sets. The synthesizers it makes forward to this one
 * shared object and keep it alive. Each recorded call builds its event under the mutex and hands
 * it to a common step, which stores it, wakes the waiters and releases the lock before it runs the
 * watcher or blocks the calling thread.
 */
#include "platform/fake_input_synthesizer.h"

#include <thread>
#include <utility>

namespace tavrin::platform {

namespace {

class ForwardingSynthesizer final : public InputSynthesizer {
 public:
  explicit ForwardingSynthesizer(std::shared_ptr<FakeInput> input) : input_(std::move(input)) {}

  std::optional<ScreenPoint> pointer_position() override { return input_->pointer_position(); }
  ScreenPoint primary_origin() override { return input_->primary_origin(); }
  bool move_to(ScreenPoint point) override { return input_->move_to(point); }
  bool mouse_button(PointerButton button, Direction direction) override {
    return input_->mouse_button(button, direction);
  }
  bool key(KeyStroke stroke, Direction direction) override {
    return input_->key(stroke, direction);
  }
  bool wheel(std::int32_t notches) override { return input_->wheel(notches); }
  void expect_pointer_position() override { input_->expect_pointer_position(); }

 private:
  std::shared_ptr<FakeInput> input_;
};

std::vector<InputEvent> only(const std::vector<InputEvent>& events, InputEvent::Kind kind) {
  std::vector<InputEvent> picked;
  for (const InputEvent& event : events) {
    if (event.kind == kind) picked.push_back(event);
  }
  return picked;
}

}  // namespace

std::unique_ptr<InputSynthesizer> FakeInput::make() {
  return std::make_unique<ForwardingSynthesizer>(shared_from_this());
}

InputSynthesizerFactory FakeInput::factory() {
  // The factory owns a share, so it can still make synthesizers after the caller has dropped its
  // own pointer.
  std::shared_ptr<FakeInput> self = shared_from_this();
  return [self] { return self->make(); };
}

void FakeInput::set_pointer(std::optional<ScreenPoint> pointer) {
  std::lock_guard lock(mutex_);
  pointer_ = pointer;
}

void FakeInput::script_pointer(std::vector<std::optional<ScreenPoint>> answers) {
  std::lock_guard lock(mutex_);
  // Replaces whatever was left of an earlier script. An empty entry answers that the pointer
  // cannot be read; once the script is used up, queries return to `pointer_`.
  script_.assign(answers.begin(), answers.end());
}

void FakeInput::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  // Moves, strokes and wheel turns are still recorded while this is set; they report false, and a
  // move leaves `pointer_` where it was.
  failing_ = failing;
}

void FakeInput::set_primary_origin(ScreenPoint origin) {
  std::lock_guard lock(mutex_);
  primary_origin_ = origin;
}

ScreenPoint FakeInput::primary_origin() const {
  std::lock_guard lock(mutex_);
  return primary_origin_;
}

std::vector<InputEvent> FakeInput::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t FakeInput::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

void FakeInput::clear() {
  std::lock_guard lock(mutex_);
  // The pointer, its script, the failing state and an armed block all survive.
  events_.clear();
  pointer_hints_.clear();
}

std::vector<std::chrono::steady_clock::time_point> FakeInput::pointer_hints() const {
  std::lock_guard lock(mutex_);
  return pointer_hints_;
}

void FakeInput::expect_pointer_position() {
  std::lock_guard lock(mutex_);
  // Kept apart from the events, so a hint neither shows in `events()` nor wakes a waiter.
  pointer_hints_.push_back(std::chrono::steady_clock::now());
}

bool FakeInput::wait_until(const std::function<bool(const std::vector<InputEvent>&)>& pred,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // `pred` runs with `mutex_` held, so it must look only at the events passed in: calling
  // `events()` from it would lock the mutex twice.
  return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
}

void FakeInput::block_next_press() {
  std::lock_guard lock(mutex_);
  // Holds for one press or click of a button or key: that call records its event, then never
  // returns. Releases go through without using the flag up.
  block_press_ = true;
}

void FakeInput::block_next_pointer_query() {
  std::lock_guard lock(mutex_);
  block_pointer_query_ = true;
}

void FakeInput::watch(std::function<void(const InputEvent&)> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

// Expects the lock held and gives it up, so callers copy the guarded state they still need, such
// as `failing_`, beforehand. `block` is read and cleared before the unlock, so only one call can
// take it.
void FakeInput::record(std::unique_lock<std::mutex>& lock, InputEvent event, bool& block) {
  event.at = std::chrono::steady_clock::now();
  events_.push_back(event);
  changed_.notify_all();
  const bool blocks = std::exchange(block, false);
  // Copied under the lock and called without it, so the watcher may call back into this object.
  const std::function<void(const InputEvent&)> watcher = watcher_;
  lock.unlock();
  if (watcher) watcher(event);
  while (blocks) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::optional<ScreenPoint> FakeInput::pointer_position() {
  std::unique_lock lock(mutex_);
  std::optional<ScreenPoint> answer = pointer_;
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
  }
  InputEvent event;
  event.kind = InputEvent::Kind::PointerQuery;
  event.answer = answer;
  // Without an answer `point` keeps its default; `answer` tells that case from a real position.
  if (answer) event.point = *answer;
  record(lock, event, block_pointer_query_);
  return answer;
}

bool FakeInput::move_to(ScreenPoint point) {
  std::unique_lock lock(mutex_);
  InputEvent event;
  event.kind = InputEvent::Kind::Move;
  event.point = point;
  // Must come before `record`, which releases the lock: whoever sees the event then finds the
  // pointer already moved.
  if (!failing_) pointer_ = point;
  const bool failing = failing_;
  bool never_blocks = false;
  record(lock, event, never_blocks);
  return !failing;
}

bool FakeInput::mouse_button(PointerButton button, Direction direction) {
  std::unique_lock lock(mutex_);
  InputEvent event;
  event.kind = InputEvent::Kind::Button;
  event.button = button;
  event.direction = direction;
  const bool failing = failing_;
  bool never_blocks = false;
  record(lock, event, direction == Direction::Release ? never_blocks : block_press_);
  return !failing;
}

bool FakeInput::key(KeyStroke stroke, Direction direction) {
  std::unique_lock lock(mutex_);
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.stroke = stroke;
  event.direction = direction;
  const bool failing = failing_;
  bool never_blocks = false;
  record(lock, event, direction == Direction::Release ? never_blocks : block_press_);
  return !failing;
}

bool FakeInput::wheel(std::int32_t notches) {
  // Zero notches succeed even while failing is set, and leave no event.
  if (notches == 0) return true;
  std::unique_lock lock(mutex_);
  // Uses up no scripted answer; when the pointer is absent, the event carries a default point.
  return record_wheel(lock, pointer_.value_or(ScreenPoint{}), notches);
}

bool FakeInput::wheel_at(ScreenPoint pointer, std::int32_t notches) {
  if (notches == 0) return true;
  std::unique_lock lock(mutex_);
  return record_wheel(lock, pointer, notches);
}

bool FakeInput::record_wheel(std::unique_lock<std::mutex>& lock, ScreenPoint pointer, std::int32_t notches) {
  InputEvent event;
  event.kind = InputEvent::Kind::Wheel;
  event.point = pointer;
  event.notches = notches;
  const bool failing = failing_;
  bool never_blocks = false;
  record(lock, event, never_blocks);
  return !failing;
}

std::vector<InputEvent> buttons_only(const std::vector<InputEvent>& events) {
  return only(events, InputEvent::Kind::Button);
}

std::vector<InputEvent> keys_only(const std::vector<InputEvent>& events) {
  return only(events, InputEvent::Kind::Key);
}

std::vector<InputEvent> moves_only(const std::vector<InputEvent>& events) {
  return only(events, InputEvent::Kind::Move);
}

std::vector<InputEvent> wheels_only(const std::vector<InputEvent>& events) {
  return only(events, InputEvent::Kind::Wheel);
}

std::size_t click_count(const std::vector<InputEvent>& events) {
  std::size_t clicks = 0;
  // A press counts only once its release arrives: Press, Press, Release gives 1, and a lone
  // Release gives 0. A Click counts at once and leaves a pending press as it is.
  bool pressed = false;
  for (const InputEvent& event : events) {
    if (event.kind != InputEvent::Kind::Button) continue;
    switch (event.direction) {
      case Direction::Click: ++clicks; break;
      case Direction::Press: pressed = true; break;
      case Direction::Release:
        if (pressed) ++clicks;
        pressed = false;
        break;
    }
  }
  return clicks;
}

std::int64_t wheel_notches(const std::vector<InputEvent>& events) {
  std::int64_t notches = 0;
  for (const InputEvent& event : events) {
    // Opposite turns cancel: 3 and -1 give 2.
    if (event.kind == InputEvent::Kind::Wheel) notches += event.notches;
  }
  return notches;
}

}  // namespace tavrin::platform
