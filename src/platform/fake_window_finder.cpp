/*
 * Keeps a scripted list of windows behind one mutex and hands out finders and inputs that forward
 * to it. An input turns each call into an InputEvent, FakeWindows::deliver looks the window up by
 * handle, and the window's own FakeInput records the event. Positions sent to a window are in its
 * client coordinates, while the real pointer is read from the shared screen recorder and
 * converted. Deliveries and waits copy the recorder's pointer under the lock and use it after
 * letting go, since such a call may block.
 */
#include "platform/fake_window_finder.h"

#include <algorithm>
#include <utility>

namespace tavrin::platform {

namespace {

// One sender's view of one window. The first WindowGone or Refused is kept in fault_ and nothing
// clears it, so later deliveries fail at once without reaching the window.
class FakeWindowInput final : public WindowInput {
 public:
  FakeWindowInput(std::shared_ptr<FakeWindows> windows, WindowHandle window)
      : windows_(std::move(windows)), window_(window) {
    if (!windows_->client_area(window_)) fault_ = DeliveryFault::WindowGone;
  }

  std::optional<ScreenPoint> pointer_position() override {
    const auto area = windows_->client_area(window_);
    const auto pointer = windows_->screen().pointer_position();
    if (!area || !pointer) return std::nullopt;
    return area->to_client(*pointer);
  }
  ScreenPoint primary_origin() override {
    const auto area = windows_->client_area(window_);
    const ScreenPoint origin = windows_->screen().primary_origin();
    // With the window gone there is nothing to convert by, so the corner comes back in screen
    // coordinates.
    return area ? area->to_client(origin) : origin;
  }
  bool move_to(ScreenPoint point) override {
    // Kept per input because several inputs may share a window: a later wheel turn must carry its
    // own sender's position, not the last move the window received.
    if (fault_ == DeliveryFault::None) pointer_ = point;
    InputEvent event;
    event.kind = InputEvent::Kind::Move;
    event.point = point;
    return deliver(event);
  }
  bool mouse_button(PointerButton button, Direction direction) override {
    InputEvent event;
    event.kind = InputEvent::Kind::Button;
    event.button = button;
    event.direction = direction;
    return deliver(event);
  }
  bool key(KeyStroke stroke, Direction direction) override {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.stroke = stroke;
    event.direction = direction;
    return deliver(event);
  }
  bool wheel(std::int32_t notches) override {
    // Nothing is delivered for 0 notches, so a window removed since the last call goes unnoticed
    // here.
    if (notches == 0) return fault_ == DeliveryFault::None;
    InputEvent event;
    event.kind = InputEvent::Kind::Wheel;
    event.point = pointer_;
    event.notches = notches;
    return deliver(event);
  }
  DeliveryFault fault() override { return fault_; }
  std::optional<ClientArea> client_area() override {
    if (fault_ != DeliveryFault::None) return std::nullopt;
    auto area = windows_->client_area(window_);
    // Unlike pointer_position, a failed lookup here ends the input for good.
    if (!area) fault_ = DeliveryFault::WindowGone;
    return area;
  }

 private:
  bool deliver(const InputEvent& event) {
    if (fault_ != DeliveryFault::None) return false;
    // fault_ goes by reference, so the reason for a failure stays with this input.
    return windows_->deliver(window_, event, fault_);
  }

  std::shared_ptr<FakeWindows> windows_;
  WindowHandle window_;
  DeliveryFault fault_ = DeliveryFault::None;
  ScreenPoint pointer_;  // this input's own, in client coordinates
};

class FakeFinder final : public WindowFinder {
 public:
  explicit FakeFinder(std::shared_ptr<FakeWindows> windows) : windows_(std::move(windows)) {}

  WindowAtPoint top_level_at(ScreenPoint point) override { return windows_->top_level_at(point); }
  std::optional<WindowIdentity> identify(WindowHandle window) override { return windows_->identify(window); }
  std::optional<WindowHandle> find(const WindowIdentity& identity) override { return windows_->find(identity); }
  std::optional<ClientArea> client_area(WindowHandle window) override { return windows_->client_area(window); }
  std::unique_ptr<WindowInput> input_for(WindowHandle window) override {
    return std::make_unique<FakeWindowInput>(windows_, window);
  }

 private:
  std::shared_ptr<FakeWindows> windows_;
};

}  // namespace

std::unique_ptr<WindowFinder> FakeWindows::make() { return std::make_unique<FakeFinder>(shared_from_this()); }

WindowFinderFactory FakeWindows::factory() {
  // The factory owns a share of the windows, so it still works after the caller has dropped its
  // own pointer.
  std::shared_ptr<FakeWindows> self = shared_from_this();
  return [self] { return self->make(); };
}

WindowHandle FakeWindows::add(WindowIdentity identity, ClientArea area, bool visible, WindowRefusal refusal) {
  std::lock_guard lock(mutex_);
  Window window;
  // Handles count up and are not reused (0x100, then 0x101), so a removed window's handle cannot
  // come to mean a newer one.
  window.handle = next_handle_++;
  window.identity = std::move(identity);
  window.area = area;
  window.visible = visible;
  window.refusal = refusal;
  windows_.push_back(std::move(window));
  return windows_.back().handle;
}

void FakeWindows::remove(WindowHandle window) {
  std::lock_guard lock(mutex_);
  // The list's share of the recorder goes too: received() is empty for this handle afterwards,
  // while a call that already copied the pointer finishes normally.
  std::erase_if(windows_, [window](const Window& w) { return w.handle == window; });
}

void FakeWindows::set_area(WindowHandle window, ClientArea area) {
  std::lock_guard lock(mutex_);
  for (Window& w : windows_) {
    if (w.handle == window) w.area = area;
  }
}

void FakeWindows::refuse_input(WindowHandle window) {
  std::lock_guard lock(mutex_);
  for (Window& w : windows_) {
    if (w.handle == window) w.refuses_input = true;
  }
}

void FakeWindows::block_next_press(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (const Window* w = lookup(window)) w->received->block_next_press();
}

// The pointer is good only while mutex_ stays held, since adding or removing a window may move the
// elements.
const FakeWindows::Window* FakeWindows::lookup(WindowHandle window) const {
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [window](const Window& w) { return w.handle == window; });
  return it == windows_.end() ? nullptr : &*it;
}

std::vector<InputEvent> FakeWindows::received(WindowHandle window) const {
  std::shared_ptr<FakeInput> recorder;
  {
    std::lock_guard lock(mutex_);
    if (const Window* w = lookup(window)) recorder = w->received;
  }
  return recorder ? recorder->events() : std::vector<InputEvent>{};
}

bool FakeWindows::wait_until(WindowHandle window,
                             const std::function<bool(const std::vector<InputEvent>&)>& pred,
                             std::chrono::milliseconds timeout) const {
  std::shared_ptr<FakeInput> recorder;
  {
    std::lock_guard lock(mutex_);
    if (const Window* w = lookup(window)) recorder = w->received;
  }
  // Waiting under mutex_ would hold up the very deliveries that pred waits for. For an unknown
  // handle pred is judged once on an empty record, without waiting.
  return recorder ? recorder->wait_until(pred, timeout) : pred({});
}

WindowAtPoint FakeWindows::top_level_at(ScreenPoint point) const {
  std::lock_guard lock(mutex_);
  // New windows are appended, so walking backwards meets the front one first.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->visible && it->area.contains(it->area.to_client(point))) {
      // A refusing window still covers those behind it: the search ends here instead of going on
      // to the next.
      if (it->refusal != WindowRefusal::None) return {kNoWindow, it->refusal};
      return {it->handle, WindowRefusal::None};
    }
  }
  return {};
}

std::optional<WindowIdentity> FakeWindows::identify(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  const Window* w = lookup(window);
  return w ? std::optional(w->identity) : std::nullopt;
}

std::optional<WindowHandle> FakeWindows::find(const WindowIdentity& identity) const {
  std::vector<WindowCandidate> candidates;
  {
    std::lock_guard lock(mutex_);
    // Candidates are listed front to back. The title is not compared here but passed along with
    // each handle, so that choose_window can weigh it against the wanted one.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      const WindowIdentity& id = it->identity;
      if (it->refusal == WindowRefusal::None && it->visible && id.program == identity.program &&
          id.class_name == identity.class_name) {
        candidates.push_back({it->handle, id.title});
      }
    }
  }
  return choose_window(candidates, identity.title);
}

std::optional<ClientArea> FakeWindows::client_area(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  const Window* w = lookup(window);
  return w ? std::optional(w->area) : std::nullopt;
}

bool FakeWindows::deliver(WindowHandle window, InputEvent event, DeliveryFault& fault) {
  std::shared_ptr<FakeInput> recorder;
  {
    std::lock_guard lock(mutex_);
    const Window* w = lookup(window);
    if (!w) {
      fault = DeliveryFault::WindowGone;
      return false;
    }
    // Checked after the lookup, so a window that refused input and was then removed reports
    // WindowGone.
    if (w->refuses_input) {
      fault = DeliveryFault::Refused;
      return false;
    }
    recorder = w->received;
  }
  // The lock is released by now: a press that never returns would otherwise stall every other call
  // on these windows.
  switch (event.kind) {
    case InputEvent::Kind::Move: return recorder->move_to(event.point);
    case InputEvent::Kind::Button: return recorder->mouse_button(event.button, event.direction);
    case InputEvent::Kind::Key: return recorder->key(event.stroke, event.direction);
    case InputEvent::Kind::Wheel: return recorder->wheel_at(event.point, event.notches);
    // Queries are answered by the screen, not by a window, so one sent here fails and leaves fault
    // unchanged.
    case InputEvent::Kind::PointerQuery: break;
  }
  return false;
}

}  // namespace tavrin::platform
