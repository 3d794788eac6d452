// Top-level windows of other programs: finding the one under a point or by
// what identifies it, and sending clicks and keys to one of them in the
// background, without moving the pointer, changing the focus or raising it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/input_synthesizer.h"

namespace tavrin::platform {

// A top-level window: an HWND on Windows; on X11 the client window that
// carries WM_CLASS (not its window manager's frame). Valid only while the
// window exists; a handle may be reused after it is gone.
using WindowHandle = std::uint64_t;
inline constexpr WindowHandle kNoWindow = 0;

// What finds a window again from one start of its program to the next.
struct WindowIdentity {
  std::string title;       // Windows: the window text; X11: _NET_WM_NAME, else WM_NAME
  std::string class_name;  // Windows: the window class; X11: the class part of WM_CLASS
  std::string program;     // the file name of its executable: "notepad.exe", "xterm"

  bool operator==(const WindowIdentity&) const = default;
};

// Why the top-level window under a point cannot receive a run's input.
enum class WindowRefusal : std::uint8_t {
  None,
  NoWindow,   // nothing there but the bare root window
  Desktop,    // the desktop's own window (its icons and background)
  Taskbar,    // the task bar, or a dock or panel
  OwnWindow,  // a window of this very process
};

struct WindowAtPoint {
  WindowHandle window = kNoWindow;  // set when refusal is None
  WindowRefusal refusal = WindowRefusal::NoWindow;
};

// A window's client area (without title bar and borders): the screen position
// of its top-left pixel and its size. Client coordinates count pixels from
// that corner.
struct ClientArea {
  ScreenPoint origin;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // Whether a point given in client coordinates lies inside the area.
  constexpr bool contains(ScreenPoint client) const {
    return client.x >= 0 && client.y >= 0 && client.x < width && client.y < height;
  }
  constexpr ScreenPoint to_client(ScreenPoint screen) const {
    return {static_cast<std::int32_t>(std::int64_t{screen.x} - origin.x),
            static_cast<std::int32_t>(std::int64_t{screen.y} - origin.y)};
  }
};

// Why input into a window stopped going through.
enum class DeliveryFault : std::uint8_t {
  None,
  WindowGone,  // the window no longer exists
  Refused,     // the system refused the input (Windows: the window's program runs with higher rights)
};

// An InputSynthesizer whose screen is one window's client area: every
// position it takes or gives is in that window's client coordinates.
//
// - pointer_position: the real pointer, converted (it may lie outside the area).
// - primary_origin: the primary screen's corner, converted the same way, so
//   that the fail-safe test keeps working on these positions.
// - move_to: moves this input's own pointer inside the window; nothing on the
//   screen moves. It starts at (0, 0).
// - mouse_button: delivered at its own pointer to the deepest visible, enabled
//   child window there (the window itself where there is none), with the
//   modifier and button state bits that a real click carries. The second and
//   third Click at the same place within the system's double-click time come
//   as a double click where the window asks for double clicks.
// - wheel: delivered at its own pointer to the window that a click there
//   reaches, one event per notch as a real wheel sends them (Windows:
//   WM_MOUSEWHEEL with the point on the screen; X11: a click of button 4 or 5).
// - key: delivered to the control of the window that has its keyboard focus,
//   else the window itself, as a real keyboard would send it: a Click types its
//   character once.
// Nothing raises the window, focuses it or moves the real pointer; the window
// may be covered or minimised.
class WindowInput : public InputSynthesizer {
 public:
  // Where the window's client area is now; nothing when it is gone (which
  // sets the fault).
  [[nodiscard]] virtual std::optional<ClientArea> client_area() = 0;

  // The first fault met since this input was made; None while everything
  // went through. Any call that finds the window gone sets it, the pointer
  // query included; once set, every later call fails. An event sent may be
  // checked only later (X11 checks them in batches, so that a click does not
  // wait for the server): its fault then shows here tens of milliseconds on.
  [[nodiscard]] virtual DeliveryFault fault() = 0;
};

// A top-level window as find() weighs it.
struct WindowCandidate {
  WindowHandle window = kNoWindow;
  std::string title;
};

// find()'s rule over the visible top-level windows of the identity's program
// and class, in the system's order: the first with its title; else the only
// one; else nothing.
std::optional<WindowHandle> choose_window(const std::vector<WindowCandidate>& same_kind, std::string_view title);

// One instance per thread, used only by the thread that created it (and the
// WindowInput it makes, too).
class WindowFinder {
 public:
  virtual ~WindowFinder() = default;

  // The top-level window that a click at this screen point would reach.
  [[nodiscard]] virtual WindowAtPoint top_level_at(ScreenPoint point) = 0;

  // The window's identity; nothing when it is gone.
  [[nodiscard]] virtual std::optional<WindowIdentity> identify(WindowHandle window) = 0;

  // The window that a run sends to: a visible (minimised included) top-level
  // window of the same program and class with the same title; else, when
  // exactly one visible top-level window of that program and class exists,
  // that one (a browser's title follows its tab; it also keeps hidden windows
  // of its class); else nothing. See choose_window.
  [[nodiscard]] virtual std::optional<WindowHandle> find(const WindowIdentity& identity) = 0;

  // Where the window's client area is now; nothing when the window is gone.
  [[nodiscard]] virtual std::optional<ClientArea> client_area(WindowHandle window) = 0;

  // Input into the window. Never null; into a window that is gone, every call
  // fails and fault() says WindowGone.
  [[nodiscard]] virtual std::unique_ptr<WindowInput> input_for(WindowHandle window) = 0;
};

// The system's own finder (Win32 or X11). Never null: when the system cannot
// be reached, it finds nothing and every input fails.
std::unique_ptr<WindowFinder> make_window_finder();

using WindowFinderFactory = std::function<std::unique_ptr<WindowFinder>()>;

}  // namespace tavrin::platform
