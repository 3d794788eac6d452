// The native window: a GLFW window drawn by one renderer, driving the
// program's WindowContent. Main thread only (GLFW's rule), except the redraw handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/ui_fonts.h"
#include "window/window_content.h"
#include "window/window_host.h"

namespace tavrin {

// Sizes in logical points; the shell scales them by the monitor's content scale.
struct WindowOptions {
  std::string title;
  std::string app_id;  // X11 class and instance name, Wayland app id
  std::vector<std::uint8_t> icon_rgba;  // straight RGBA, row by row from the top
  int icon_width = 0;
  int icon_height = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Modern: Vulkan on Linux, Direct3D 11 on Windows.
enum class RendererKind : std::uint8_t { Modern, OpenGl };

// The short name of the renderer in failure entries: "vulkan" or "d3d11", and
// "opengl".
const char* renderer_label(RendererKind kind);

// Called once the window and its renderer are ready. May throw (a background
// thread that cannot start); the shell then closes the window and reports
// FailedToStart with the exception's text.
using ContentFactory = std::function<std::unique_ptr<WindowContent>(WindowHost&, UiFonts)>;

enum class WindowOutcome : std::uint8_t {
  Closed,           // opened, ran, and the user closed it
  FailedToOpen,     // the renderer or the window could not be set up; nothing ran
  FailedToStart,    // the window opened but the content could not be created:
                    // no renderer is to blame, so another would fail the same way
  FailedWhileOpen,  // the content ran and the renderer failed later
};

struct WindowResult {
  WindowOutcome outcome = WindowOutcome::Closed;
  std::string error;  // the error text, for the failures
};

// Opens the window with that renderer, creates the content through `create`,
// draws frames on demand until the window is closed, calls
// WindowContent::on_exit, then tears the window down. Returns when the window
// has closed or failed to open.
//
// When the environment variable TAVRIN_LOG_RENDERER is "1", writes one line to
// standard error after the first frame: the renderer's label and the time from
// `started` to that frame.
WindowResult run_native_window(const WindowOptions& options, RendererKind renderer,
                               const ContentFactory& create,
                               std::chrono::steady_clock::time_point started);

// Closes the window as the user would with its close box: the Application's
// content's on_exit runs and run_native_window returns Closed. The request also holds for
// a window that is still opening or opens later, so it is never lost. Any
// thread; for the listener of close_signals.h.
void request_window_close();

}  // namespace tavrin
