// Scripted top-level windows for tests: where they lie, what they are called,
// and a record per window of the input delivered to it, in its client
// coordinates. The real pointer is the one of the FakeInput given.
//
// Threading: one FakeWindows may be shared by any number of threads; the
// finders and inputs that it makes forward to it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fake_input_synthesizer.h"
#include "platform/window_finder.h"

namespace tavrin::platform {

class FakeWindows : public std::enable_shared_from_this<FakeWindows> {
 public:
  // `screen` answers the real pointer and the primary screen's corner.
  static std::shared_ptr<FakeWindows> create(std::shared_ptr<FakeInput> screen) {
    return std::shared_ptr<FakeWindows>(new FakeWindows(std::move(screen)));
  }

  std::unique_ptr<WindowFinder> make();
  WindowFinderFactory factory();

  // A new top-level window in front of those added before; its handle.
  // A window with a refusal (the desktop, a task bar) is found at its place
  // by top_level_at but never delivered to.
  WindowHandle add(WindowIdentity identity, ClientArea area, bool visible = true,
                   WindowRefusal refusal = WindowRefusal::None);
  void remove(WindowHandle window);  // gone: its inputs fail from now on
  void set_area(WindowHandle window, ClientArea area);
  // Every later delivery to the window is refused, as the system refuses a
  // program with fewer rights than the window's.
  void refuse_input(WindowHandle window);
  // The next press or click delivered to the window never returns, as a call
  // stuck inside the system; later deliveries, from other inputs, go through.
  void block_next_press(WindowHandle window);

  // What reached the window: moves, buttons, keys and wheel turns (each at
  // the pointer of the input that sent it), in client coordinates.
  // Empty for a handle never added.
  std::vector<InputEvent> received(WindowHandle window) const;
  // Waits until pred(received(window)) holds or the timeout passes.
  bool wait_until(WindowHandle window, const std::function<bool(const std::vector<InputEvent>&)>& pred,
                  std::chrono::milliseconds timeout) const;

  // Finder and input calls, also reachable directly.
  WindowAtPoint top_level_at(ScreenPoint point) const;
  std::optional<WindowIdentity> identify(WindowHandle window) const;
  std::optional<WindowHandle> find(const WindowIdentity& identity) const;
  std::optional<ClientArea> client_area(WindowHandle window) const;
  // Delivers one event (Move, Button, Key or Wheel) to the window; false, with the
  // fault, when it is gone or refuses input.
  bool deliver(WindowHandle window, InputEvent event, DeliveryFault& fault);
  FakeInput& screen() { return *screen_; }

 private:
  struct Window {
    WindowHandle handle = kNoWindow;
    WindowIdentity identity;
    ClientArea area;
    bool visible = true;
    WindowRefusal refusal = WindowRefusal::None;
    bool refuses_input = false;
    std::shared_ptr<FakeInput> received = FakeInput::create();
  };

  explicit FakeWindows(std::shared_ptr<FakeInput> screen) : screen_(std::move(screen)) {}
  const Window* lookup(WindowHandle window) const;  // under mutex_

  std::shared_ptr<FakeInput> screen_;
  mutable std::mutex mutex_;
  std::vector<Window> windows_;  // back to front
  WindowHandle next_handle_ = 0x100;
};

}  // namespace tavrin::platform
