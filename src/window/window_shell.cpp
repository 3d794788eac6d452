#include "window/window_shell.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_internal.h"
#include "window/frame_pacer.h"
#include "window/renderer.h"
#include "window/session_end.h"
#include "window/window_size.h"

namespace tavrin {
namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// GLFW reports its errors through a plain function pointer; the last text is kept
// here for the failure entry. Main thread only: GLFW calls it on the thread that
// made the failing call, and the shell makes all its calls from the main thread.
std::string g_glfw_error;

void record_glfw_error(int /*code*/, const char* description) {
  g_glfw_error = description != nullptr ? description : "unknown GLFW error";
}

std::string glfw_error_or(std::string_view fallback) {
  return g_glfw_error.empty() ? std::string(fallback) : g_glfw_error;
}

// The redraw handle outlives the window: the engine and watcher threads keep it
// until the process ends. The gate lets them call it only while GLFW is up.
struct RedrawGate {
  std::mutex mutex;  // held while posting, so close() waits for a post in flight
  bool open = true;
  std::atomic<bool> requested{false};

  // Any thread. A request made while an earlier one still waits for its frame
  // posts nothing: the earlier one's event has woken the loop, which keeps a
  // frame due until it draws it (and clears `requested` as that frame starts).
  // The watcher asks at every pointer move, faster than frames come.
  void post() {
    if (requested.exchange(true)) return;
    const std::lock_guard lock(mutex);
    if (open) glfwPostEmptyEvent();
  }

  // Main thread, before the window goes.
  void close() {
    const std::lock_guard lock(mutex);
    open = false;
  }
};

// Set once, by request_window_close or by a close that reached a window that
// failed to open, and never cleared: the process is ending.
std::atomic<bool> g_close_requested{false};

// The gate of the window that is open, so that a close request from another
// thread can wake its event loop. The lock guards the pointer only; the post
// goes through the gate's own lock after it is released.
std::mutex g_open_gate_mutex;
std::shared_ptr<RedrawGate> g_open_gate;

// What the callbacks tell the frame loop. Main thread only.
struct InputFlags {
  bool seen = false;
  bool entered = false;  // the pointer came into the window
};

InputFlags& flags_of(GLFWwindow* window) {
  return *static_cast<InputFlags*>(glfwGetWindowUserPointer(window));
}

// Installed before ImGui's GLFW backend, which chains to them.
void install_input_callbacks(GLFWwindow* window) {
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { flags_of(w).seen = true; });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    flags_of(w).seen = true;
    if (entered == GLFW_TRUE) flags_of(w).entered = true;
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { flags_of(w).seen = true; });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { flags_of(w).seen = true; });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { flags_of(w).seen = true; });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { flags_of(w).seen = true; });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { flags_of(w).seen = true; });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { flags_of(w).seen = true; });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { flags_of(w).seen = true; });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { flags_of(w).seen = true; });
  glfwSetWindowContentScaleCallback(window,
                                    [](GLFWwindow* w, float, float) { flags_of(w).seen = true; });
}

class GlfwWindowHost final : public WindowHost {
 public:
  GlfwWindowHost(GLFWwindow* window, std::shared_ptr<RedrawGate> gate)
      : window_(window), gate_(std::move(gate)) {}

  float display_scale() override {
    float x = 1.0F;
    float y = 1.0F;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0.0F ? x : 1.0F;
  }

  std::optional<platform::WindowRect> outer_rect() override {
    if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED) == GLFW_TRUE) return std::nullopt;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &width, &height);
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    const float per_point = screen_units_per_point();
    return platform::WindowRect{
        .min_x = static_cast<float>(x - left) / per_point,
        .min_y = static_cast<float>(y - top) / per_point,
        .max_x = static_cast<float>(x + width + right) / per_point,
        .max_y = static_cast<float>(y + height + bottom) / per_point,
    };
  }

  void set_always_on_top(bool on_top) override {
    glfwSetWindowAttrib(window_, GLFW_FLOATING, on_top ? GLFW_TRUE : GLFW_FALSE);
  }

  void request_frame_after(milliseconds delay) override {
    const auto at = steady_clock::now() + delay;
    if (!frame_deadline || at < *frame_deadline) frame_deadline = at;
  }

  std::function<void()> redraw_handle() override {
    return [gate = gate_] { gate->post(); };
  }

  void request_settle_frames() override { pacer.settle(); }

  // GLFW's screen coordinates per logical point: the content scale where screen
  // coordinates are pixels (X11, Windows), 1 where they are points already
  // (macOS, Wayland), which shows as a framebuffer larger than the window.
  float screen_units_per_point() {
    int width = 0;
    int height = 0;
    int fb_width = 0;
    int fb_height = 0;
    glfwGetWindowSize(window_, &width, &height);
    glfwGetFramebufferSize(window_, &fb_width, &fb_height);
    const float pixels_per_unit =
        width > 0 && fb_width > 0 ? static_cast<float>(fb_width) / static_cast<float>(width) : 1.0F;
    return display_scale() / pixels_per_unit;
  }

  // The earliest frame the content asked for; cleared when a frame starts,
  // since every frame asks again for what it still needs.
  std::optional<steady_clock::time_point> frame_deadline;
  FramePacer pacer;

 private:
  GLFWwindow* window_;
  std::shared_ptr<RedrawGate> gate_;
};

// The shortest time between two frames: one refresh of the primary monitor, or
// 60 Hz where the monitor does not say (Xvfb has no vertical sync to pace us).
steady_clock::duration frame_interval() {
  int hz = 60;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor); mode != nullptr) {
      if (mode->refreshRate >= 30 && mode->refreshRate <= 500) hz = mode->refreshRate;
    }
  }
  return std::chrono::duration_cast<steady_clock::duration>(duration<double>(1.0 / hz));
}

float monitor_scale() {
  float x = 1.0F;
  float y = 1.0F;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
  return x > 0.0F ? x : 1.0F;
}

bool log_renderer_requested() {
  const char* value = std::getenv("TAVRIN_LOG_RENDERER");
  return value != nullptr && std::string_view(value) == "1";
}

// The fonts, baked for one scale. They take a while to find, read and bake, and
// need only the scale, so a worker makes them while the window and the graphics
// device are set up. They outlive a window that failed to open: the next
// renderer's window takes them as they are. An ImGui context shares the atlas
// and never owns it.
//
// Threads: start, wait and the destructor on the main thread; the fields belong
// to the worker from start until wait returns. Meanwhile no ImGui context may be
// current (see add_ui_fonts).
struct FontCache {
  float scale = 0.0F;
  UiFontData data;
  ImFontAtlas* atlas = nullptr;  // lives until the process ends
  UiFonts fonts;
  // Glyphs of other scripts, added between frames as texts need them.
  std::unique_ptr<GlyphLoader> glyphs;

  ~FontCache() { wait(); }

  void start(float for_scale) {
    if (started_) return;
    started_ = true;
    try {
      worker_ = std::thread([this, for_scale] { make(for_scale); });
    } catch (const std::system_error&) {
      make(for_scale);  // no thread to spare: make them here instead
    }
  }

  void wait() {
    if (worker_.joinable()) worker_.join();
  }

  // Bakes the same faces again for another scale; after wait.
  void rescale(float for_scale) {
    atlas->Clear();
    glyphs = std::make_unique<GlyphLoader>(*atlas);  // the cleared atlas holds no merged face
    fonts = add_ui_fonts(*atlas, for_scale, data);
    scale = for_scale;
  }

 private:
  void make(float for_scale) {
    data = read_ui_fonts(find_ui_font_files());
    atlas = IM_NEW(ImFontAtlas)();
    glyphs = std::make_unique<GlyphLoader>(*atlas);
    fonts = add_ui_fonts(*atlas, for_scale, data);
    atlas->Build();
    scale = for_scale;
  }

  bool started_ = false;
  std::thread worker_;
};
FontCache g_fonts;

// Everything that exists while one window is up, torn down in reverse order.
class Session {
 public:
  Session(const WindowOptions& options, std::unique_ptr<Renderer> renderer)
      : options_(options), renderer_(std::move(renderer)) {}

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    {
      const std::lock_guard lock(g_open_gate_mutex);
      if (g_open_gate == gate_) g_open_gate.reset();
    }
    gate_->close();
    if (renderer_started_) renderer_->close();
    if (context_ != nullptr) ImGui::DestroyContext(context_);
    if (window_ != nullptr) glfwDestroyWindow(window_);
    // GLFW itself stays up until the process ends, and the next renderer's
    // window takes it as it is. Ended and started again, it unloads and loads
    // again the joystick library it uses on Windows, whose thread under wine
    // may still run and then fault in the unloaded code.
  }

  ErrorText open() {
    g_glfw_error.clear();
    glfwSetErrorCallback(record_glfw_error);
    if (glfwInit() == GLFW_FALSE) return glfw_error_or("GLFW could not be initialised");
    {
      const std::lock_guard lock(g_open_gate_mutex);
      g_open_gate = gate_;
    }

    g_fonts.start(monitor_scale());

    glfwDefaultWindowHints();
    renderer_->set_window_hints();
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Hidden until its first frame is drawn (run): a renderer that fails on
    // the way never shows an empty window, and the window never shows larger
    // than the monitor's area.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options_.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options_.app_id.c_str());
#ifdef GLFW_WAYLAND_APP_ID
    glfwWindowHintString(GLFW_WAYLAND_APP_ID, options_.app_id.c_str());
#endif
    window_ = glfwCreateWindow(options_.width, options_.height, options_.title.c_str(), nullptr,
                               nullptr);
    if (window_ == nullptr) return glfw_error_or("the window could not be created");
    glfwSetWindowUserPointer(window_, &input_);

    host_.emplace(window_, gate_);
    fit_to_monitor();
#ifndef _WIN32
    // On Windows the window class carries the program's icon resource at every
    // size (GLFW_ICON); the 64-pixel picture would replace it with a softer one,
    // scaled by the system.
    if (!options_.icon_rgba.empty()) {
      GLFWimage icon{options_.icon_width, options_.icon_height,
                     const_cast<unsigned char*>(options_.icon_rgba.data())};
      glfwSetWindowIcon(window_, 1, &icon);
    }
#endif
    install_input_callbacks(window_);

    renderer_started_ = true;
    if (auto error = renderer_->open_device(window_)) return error;

    g_fonts.wait();
    // A window on another monitor than the primary one may have another scale.
    const float scale = host_->display_scale();
    if (scale != g_fonts.scale) g_fonts.rescale(scale);
    context_ = ImGui::CreateContext(g_fonts.atlas);
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = g_fonts.fonts.body;
    ImGui::GetStyle().ScaleAllSizes(scale);

    return renderer_->open_backends();
  }

  // After a failed open, before the window goes: a close request that reached
  // it meanwhile (the hidden window still receives a session's end or another
  // program's close) also closes the next renderer's window, as soon as it opens.
  void keep_close_request() {
    if (window_ == nullptr) return;
    glfwPollEvents();
    if (glfwWindowShouldClose(window_) == GLFW_TRUE) g_close_requested.store(true);
  }

  // Cuts the new window and its minimum to the primary monitor's work area, less
  // the frame where the window manager tells it, and moves a cut window into that
  // area. Before the window is shown.
  void fit_to_monitor() {
    // Size limits are in screen coordinates, the creation size was scaled by GLFW.
    const float per_point = host_->screen_units_per_point();
    Extent wanted;
    glfwGetWindowSize(window_, &wanted.width, &wanted.height);
    const Extent minimum{static_cast<int>(options_.min_width * per_point + 0.5F),
                         static_cast<int>(options_.min_height * per_point + 0.5F)};
    // Both stay 0 where GLFW cannot tell (no monitor, Wayland's frame), which
    // fit_window reads as no limit.
    int area_x = 0;
    int area_y = 0;
    Extent area;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
      glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area.width, &area.height);
    }
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    const Extent room{area.width > 0 ? area.width - left - right : 0,
                      area.height > 0 ? area.height - top - bottom : 0};
    const WindowSize fitted = fit_window(wanted, minimum, room);
    glfwSetWindowSizeLimits(window_, fitted.minimum.width, fitted.minimum.height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (fitted.size != wanted) {
      glfwSetWindowSize(window_, fitted.size.width, fitted.size.height);
      glfwSetWindowPos(window_, area_x + left, area_y + top);
    }
  }

  WindowResult run(const ContentFactory& create, steady_clock::time_point started) {
    std::unique_ptr<WindowContent> content;
    try {
      content = create(*host_, g_fonts.fonts);
    } catch (const std::exception& e) {
      return {WindowOutcome::FailedToStart, e.what()};
    }
    assert(content != nullptr);

    // The session's end closes inside the window's message handling, and the
    // process may end as soon as it returns: the loop must not call on_exit again.
    bool exited = false;
    const SessionEndWatch session_end(window_, [&] {
      content->on_exit();
      exited = true;
    });

    const bool log_renderer = log_renderer_requested();
    const auto interval = frame_interval();
    steady_clock::time_point last_frame{};  // long ago: the first frame is due at once
    FramePacer& pacer = host_->pacer;
    WindowResult result;

    while (glfwWindowShouldClose(window_) == GLFW_FALSE && !g_close_requested.load() && !exited) {
      const auto now = steady_clock::now();
      if (pacer.due() && now >= pacer.earliest(last_frame, interval)) {
        pacer.frame_started();
        last_frame = now;
        host_->frame_deadline.reset();
        gate_->requested.store(false);
        if (auto error = draw_frame(*content)) {
          result = {WindowOutcome::FailedWhileOpen, *error};
          break;
        }
        if (!shown_) {
          if (log_renderer) {
            const auto ms = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
            std::fprintf(stderr, "renderer: %s (first frame after %lld ms)\n", renderer_->label(),
                         static_cast<long long>(ms.count()));
            std::fflush(stderr);
          }
          glfwShowWindow(window_);
          shown_ = true;
          // What was presented while the window was hidden may never reach the
          // screen: the first frame that shows follows at once, not a frame
          // interval later.
          pacer.redraw();
          last_frame = {};
        }
        pacer.frame_drawn(ImGui::GetCurrentContext()->InputEventsQueue.Size > 0, ImGui::IsAnyMouseDown());
        // Glyphs that this frame's texts lacked: the next frame loads and shows them.
        if (g_fonts.glyphs->has_requests()) pacer.redraw();
      }

      // Sleep until an event, a redraw request, the content's deadline or,
      // when a frame is already due, the end of the frame interval.
      const std::optional<steady_clock::time_point> wake =
          pacer.wake_at(last_frame, interval, host_->frame_deadline);
      if (!wake) {
        glfwWaitEvents();
      } else if (const auto left = *wake - steady_clock::now(); left > steady_clock::duration::zero()) {
        glfwWaitEventsTimeout(duration<double>(left).count());
      } else {
        glfwPollEvents();
      }

      if (input_.seen) {
        input_.seen = false;
        pacer.input();
      }
      if (gate_->requested.load()) pacer.redraw();
      if (host_->frame_deadline && steady_clock::now() >= *host_->frame_deadline) pacer.redraw();
    }

    if (!exited) content->on_exit();
    return result;
  }

 private:
  ErrorText draw_frame(WindowContent& content) {
    if (g_fonts.glyphs->prepare_frame()) {
      if (auto error = renderer_->upload_fonts()) return error;
    }
    renderer_->new_frame();
    ImGui_ImplGlfw_NewFrame();
    if (input_.entered) {
      input_.entered = false;
      // Back at the pixel where it left, the pointer brings no position from
      // GLFW, and ImGui's backend restores the last one it saw, which while the
      // window has the focus is wherever the pointer was outside: without the
      // real one, a click right after coming back would miss its button.
      double x = 0.0;
      double y = 0.0;
      glfwGetCursorPos(window_, &x, &y);
      ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    content.update();
    ImGui::Render();
    // The central panel leaves its background unfilled (draw_chrome): the clear
    // is the window's background, opaque, as the panel's fill used to make it.
    ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    clear.w = 1.0f;
    return renderer_->render(ImGui::GetDrawData(), clear);
  }

  const WindowOptions& options_;
  std::unique_ptr<Renderer> renderer_;
  ImGuiContext* context_ = nullptr;
  std::shared_ptr<RedrawGate> gate_ = std::make_shared<RedrawGate>();
  InputFlags input_;
  bool renderer_started_ = false;
  bool shown_ = false;  // after the first frame is drawn
  GLFWwindow* window_ = nullptr;
  std::optional<GlfwWindowHost> host_;
};

}  // namespace

void request_window_close() {
  g_close_requested.store(true);
  std::shared_ptr<RedrawGate> gate;
  {
    const std::lock_guard lock(g_open_gate_mutex);
    gate = g_open_gate;
  }
  if (gate) gate->post();  // wakes glfwWaitEvents; the loop then sees the request
}

const char* renderer_label(RendererKind kind) {
  switch (kind) {
    case RendererKind::Modern: return kModernRendererLabel;
    case RendererKind::OpenGl: return "opengl";
  }
  return "unknown";
}

WindowResult run_native_window(const WindowOptions& options, RendererKind renderer,
                               const ContentFactory& create, steady_clock::time_point started) {
  Session session(options, renderer == RendererKind::Modern ? make_modern_renderer()
                                                            : make_opengl_renderer());
  if (auto error = session.open()) {
    session.keep_close_request();
    return {WindowOutcome::FailedToOpen, *error};
  }
  return session.run(create, started);
}

}  // namespace tavrin
