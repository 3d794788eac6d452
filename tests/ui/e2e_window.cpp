// The real program, started as a child process with a private XDG_CONFIG_HOME.
#include "ui/e2e_support.h"

#include <sys/stat.h>

#include <functional>
#include <iostream>

#include "platform/x11_held_input.h"  // last: brings Xlib's macros

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using tavrin::x11_test::server_input;
using tavrin::x11_test::ServerInput;

// The program under test with these arguments.
std::vector<std::string> tavrin(std::vector<std::string> args = {}) {
  args.insert(args.begin(), TAVRIN_EXE);
  return args;
}

// ---- Without a display: nothing here needs an X server.

TEST(Startup, VersionAnywhereAmongTheArgumentsPrintsItAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--version"}, {"--version", "more"}, {"first", "--version"}, {"-x", "--version", "--y"}};
  for (const auto& args : cases) {
    TempDir base;
    // No display: a window that opened by mistake would fail and write error.log.
    Program program(tavrin(args), {{"XDG_CONFIG_HOME", base.path().string()},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_EQ(program.wait_exit(10s), 0) << args[0];
    EXPECT_EQ(program.out(), "tavrin 1.0.0\n");
    EXPECT_EQ(program.err(), "");
    EXPECT_TRUE(fs::is_empty(base.path())) << "the settings base was touched";
  }
}

TEST(Startup, WithNoRendererItWritesBothFailuresToErrorLogAndExitsWithOne) {
  TempDir base;
  const std::map<std::string, std::optional<std::string>> env = {
      {"XDG_CONFIG_HOME", base.path().string()},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt}};
  const fs::path log = base.config_dir() / "error.log";

  // The configuration folder does not exist yet: it is made for the log.
  {
    Program program(tavrin(), env);
    ASSERT_EQ(program.wait_exit(20s), 1);
    const std::string text = read_file(log);
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_EQ(text.find('\n', newline + 1), std::string::npos) << "more than two lines";
    EXPECT_EQ(text.rfind("vulkan: ", 0), 0U) << text;
    EXPECT_EQ(text.substr(newline + 1).rfind("opengl: ", 0), 0U) << text;
    EXPECT_GT(text.size(), newline + 1 + std::strlen("opengl: ")) << "no error text";
    EXPECT_NE(text.back(), '\n');

    // Standard error: the same two lines and a line break, then the error line.
    ASSERT_EQ(program.err().rfind(text + "\n", 0), 0U) << program.err();
    const std::string rest = program.err().substr(text.size() + 1);
    EXPECT_EQ(rest.rfind("Error: ", 0), 0U) << rest;
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    EXPECT_EQ(program.out(), "");
    EXPECT_FALSE(fs::exists(base.config_dir() / "config.json"));
  }

  // An older, longer log is replaced, not appended to.
  {
    const std::string first = read_file(log);
    std::ofstream(log, std::ios::binary | std::ios::trunc) << first << "\n" << std::string(500, 'x');
    Program program(tavrin(), env);
    ASSERT_EQ(program.wait_exit(20s), 1);
    EXPECT_EQ(read_file(log), first);
  }
}

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the display";
  }

  std::map<std::string, std::optional<std::string>> env(
      std::map<std::string, std::optional<std::string>> more = {}) const {
    more["XDG_CONFIG_HOME"] = base_.path().string();
    more["TAVRIN_LOG_RENDERER"] = "1";
    return more;
  }

  // Opens, checks the renderer, closes as a window manager would, and expects a
  // clean exit that saved the settings and wrote no error log.
  void open_and_close(const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& extra,
                      const std::string& renderer) {
    Program program(tavrin(args), env(extra));
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    EXPECT_NE(program.err().find("renderer: " + renderer + " "), std::string::npos) << program.err();
    const auto window = x_.window_of(program.pid(), 5s);
    ASSERT_TRUE(window);
    EXPECT_FALSE(fs::exists(base_.config_dir() / "config.json")) << "written before any change";

    x_.close_window(*window);
    ASSERT_EQ(program.wait_exit(15s), 0) << program.err();
    EXPECT_TRUE(fs::exists(base_.config_dir() / "config.json")) << "not saved at exit";
    EXPECT_FALSE(fs::exists(base_.config_dir() / "error.log"));
  }

  XServer x_;
  TempDir base_;
};

TEST_F(X11Window, OpensWithVulkanAndSavesTheSettingsWhenClosed) {
  // Arguments that only look like the switch are ignored like any other.
  open_and_close({"--Version", "-version", "--version=1"}, {}, "vulkan");
}

TEST_F(X11Window, OpensWithOpenGlWhenNoVulkanDriverIsFound) {
  open_and_close({}, {{"VK_ICD_FILENAMES", "/nonexistent.json"}}, "opengl");
}

// The window shows only once a renderer has drawn it: the Vulkan window that
// fails shows nothing, and a close request sent to the first window that
// shows ends the program.
TEST_F(X11Window, OnlyAWindowThatARendererDrewShows) {
  MapWatch maps;
  Program program(tavrin(), env({{"VK_ICD_FILENAMES", "/nonexistent.json"}}));
  expect_only_the_drawn_window_shows(x_, maps, program, "opengl", 30s, 15s);
}

// A background thread that cannot start ends the program with an error once
// the window has opened: no other renderer is tried, whose Application would
// have got its threads, since only one thread is refused.
TEST_F(X11Window, AThreadThatCannotStartEndsTheProgramWithAnError) {
  // The program's std::threads, in order: the close-signal listener, the font
  // loader, the engine, the watcher.
  const std::pair<const char*, std::string> cases[] = {
      {"3", "the engine thread could not be started"},
      {"4", "the watcher thread could not be started"},
  };
  const fs::path log = base_.config_dir() / "error.log";
  for (const auto& [refused, message] : cases) {
    SCOPED_TRACE(message);
    std::error_code ignored;
    fs::remove(log, ignored);
    MapWatch maps;
    Program program(tavrin(), env({{"LD_PRELOAD", TAVRIN_REFUSE_THREAD_PRELOAD},
                                   {"REFUSE_STD_THREAD", refused}}));
    ASSERT_EQ(program.wait_exit(30s), 1) << program.err();
    EXPECT_TRUE(maps.until("Tavrin", 100ms).empty()) << "a window showed";
    EXPECT_NE(program.err().find("Error: " + message + "\n"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("renderer: "), std::string::npos) << "a window drew a frame";
    EXPECT_EQ(read_file(log), message);
    EXPECT_FALSE(fs::exists(base_.config_dir() / "config.json")) << "an Application ran";
  }
}

// Sets the root window's resources (where GLFW reads Xft.dpi, the content
// scale) for the life of the object, and puts the old ones back.
class RootResources {
 public:
  RootResources(::Display* display, const std::string& text) : display_(display) {
    if (char* old = XResourceManagerString(display_)) old_ = old;
    set(text);
  }
  ~RootResources() { set(old_); }

 private:
  void set(const std::string& text) {
    const Atom property = XInternAtom(display_, "RESOURCE_MANAGER", False);
    if (text.empty()) {
      XDeleteProperty(display_, DefaultRootWindow(display_), property);
    } else {
      XChangeProperty(display_, DefaultRootWindow(display_), property, XA_STRING, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    }
    XSync(display_, False);
  }

  ::Display* display_;
  std::string old_;
};

TEST_F(X11Window, HasItsTitleClassIconAndSizesScaledByTheDisplay) {
  struct Case {
    const char* resources;  // Xft.dpi 96 is a content scale of 1
    double scale;           // one at which the whole window fits the 1024-pixel-high screen
  };
  for (const Case c : {Case{"Xft.dpi:\t96\n", 1.0}, Case{"Xft.dpi:\t144\n", 1.5}}) {
    SCOPED_TRACE(c.scale);
    RootResources resources(x_.get(), c.resources);
    Program program(tavrin(), env());
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    const auto window = x_.window_of(program.pid(), 5s);
    ASSERT_TRUE(window);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x_.get(), *window, &name));
    EXPECT_STREQ(name, "Tavrin");
    XFree(name);

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x_.get(), *window, &hint));
    EXPECT_STREQ(hint.res_name, "tavrin");
    EXPECT_STREQ(hint.res_class, "tavrin");
    XFree(hint.res_name);
    XFree(hint.res_class);

    // 540 × 640 logical points, at least 420 × 460.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x_.get(), *window, &attributes));
    EXPECT_EQ(attributes.width, static_cast<int>(540 * c.scale));
    EXPECT_EQ(attributes.height, static_cast<int>(640 * c.scale));
    XSizeHints size{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x_.get(), *window, &size, &supplied));
    ASSERT_TRUE(size.flags & PMinSize);
    EXPECT_EQ(size.min_width, static_cast<int>(420 * c.scale));
    EXPECT_EQ(size.min_height, static_cast<int>(460 * c.scale));

    // _NET_WM_ICON: width, height, then one ARGB pixel per value.
    const auto icon = x_.cardinals(*window, "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), 2U + 64 * 64);
    EXPECT_EQ(icon[0], 64);
    EXPECT_EQ(icon[1], 64);

    x_.close_window(*window);
    EXPECT_EQ(program.wait_exit(15s), 0);
  }
}

// At Xft.dpi 240 (a scale of 2.5) 540 × 640 points are 1350 × 1600 pixels, more
// than the screen: the window opens on the screen at the largest size that fits,
// and its minimum of 1050 × 1150 is cut to the screen's height with it.
TEST_F(X11Window, TooLargeForTheScreenItOpensAtTheLargestSizeThatFits) {
  RootResources resources(x_.get(), "Xft.dpi:\t240\n");
  const int screen_width = DisplayWidth(x_.get(), DefaultScreen(x_.get()));
  const int screen_height = DisplayHeight(x_.get(), DefaultScreen(x_.get()));
  ASSERT_LT(screen_height, 1600) << "the screen fits the whole window";
  Program program(tavrin(), env());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
  const auto window = x_.window_of(program.pid(), 5s);
  ASSERT_TRUE(window);

  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), *window, &attributes));
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(x_.get(), *window, DefaultRootWindow(x_.get()), 0, 0, &x, &y, &child);
  EXPECT_EQ(attributes.width, std::min(1350, screen_width));
  EXPECT_EQ(attributes.height, screen_height);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + attributes.width, screen_width);
  EXPECT_LE(y + attributes.height, screen_height);

  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x_.get(), *window, &size, &supplied));
  ASSERT_TRUE(size.flags & PMinSize);
  EXPECT_EQ(size.min_width, std::min(1050, screen_width));
  EXPECT_EQ(size.min_height, screen_height);

  x_.close_window(*window);
  EXPECT_EQ(program.wait_exit(15s), 0);
}

// SIGINT (Ctrl+C in a terminal) and SIGTERM (kill) close the window the way its
// close box does: a clean exit that saves the settings.
TEST_F(X11Window, InterruptAndTerminateCloseTheWindowAndSaveTheSettings) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path config = base_.config_dir() / "config.json";
    std::error_code ignored;
    fs::remove(config, ignored);
    Program program(tavrin(), env());
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    ASSERT_TRUE(x_.window_of(program.pid(), 5s));
    EXPECT_FALSE(fs::exists(config)) << "written before any change";

    ASSERT_EQ(kill(program.pid(), signal), 0);
    ASSERT_EQ(program.wait_exit(15s), 0) << program.err();
    EXPECT_NE(read_file(config).find("\"hotkey_toggle\""), std::string::npos) << "not saved at exit";
  }
}

// A config.json that cannot be read as a file neither holds up nor ends the
// program: the window opens (with the defaults), closes cleanly, and what was
// there is left as it was.
TEST_F(X11Window, OpensWhenConfigJsonIsAPipeOrALoopOfLinks) {
  const fs::path config = base_.config_dir() / "config.json";
  const fs::path other = base_.config_dir() / "other.json";
  fs::create_directories(base_.config_dir());
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }},
      {"loop of links",
       [&] {
         fs::create_symlink("other.json", config);
         fs::create_symlink("config.json", other);
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    make();
    const fs::file_type made = fs::symlink_status(config).type();
    Program program(tavrin(), env());
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    const auto window = x_.window_of(program.pid(), 5s);
    ASSERT_TRUE(window);
    x_.close_window(*window);
    ASSERT_EQ(program.wait_exit(15s), 0) << program.err();
    EXPECT_EQ(fs::symlink_status(config).type(), made) << "replaced at exit";
    EXPECT_FALSE(fs::exists(base_.config_dir() / "error.log"));
    std::error_code ignored;
    fs::remove(config, ignored);
    fs::remove(other, ignored);
  }
}

std::string describe(const ServerInput& held) {
  std::string text = "buttons mask " + std::to_string(held.buttons) + ", keycodes";
  for (const KeyCode code : held.keys) text += " " + std::to_string(code);
  return text;
}

// A run that holds the left button (a single click held, at a fixed point) or
// the A key for a minute, ended in the middle of the hold in each way a run or
// the program can end: the toggle hotkey, the fail-safe corner, the window's
// close box and SIGTERM. Each time X must then report no button and no key down.
TEST_F(X11Window, EndingARunDuringAHeldClickOrKeyLeavesNothingDown) {
  ::Display* d = x_.get();
  ASSERT_TRUE(server_input(d).nothing_held()) << describe(server_input(d));
  // Whatever happens below, nothing may stay down for the tests after this one.
  struct Release {
    ::Display* d;
    ~Release() {
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_a), False, CurrentTime);
      XFlush(d);
    }
  } release{d};

  enum class End { Toggle, FailSafe, Close, Terminate };
  const std::pair<End, const char*> ends[] = {
      {End::Toggle, "F6"}, {End::FailSafe, "fail-safe corner"}, {End::Close, "close box"},
      {End::Terminate, "SIGTERM"}};
  for (const bool key : {false, true}) {
    for (const auto& [end, end_name] : ends) {
      SCOPED_TRACE(std::string(key ? "held A key, " : "held click, ") + end_name);
      fs::create_directories(base_.config_dir());
      std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc)
          << (key ? R"({"action": "Key", "key": "A", "hold_ms": 60000})"
                  : R"({"action": "Mouse", "target": "Fixed", "fixed_x": 900, "fixed_y": 600, "hold_ms": 60000})");
      Program program(tavrin(), env());
      ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
      const auto window = x_.window_of(program.pid(), 5s);
      ASSERT_TRUE(window);
      XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 900, 600);
      XSync(d, False);
      std::this_thread::sleep_for(300ms);  // the watcher's first polls

      x_.tap_key(XK_F6);
      ASSERT_TRUE(tavrin::poll_until([&] { return !server_input(d).nothing_held(); }, 5s, 10ms))
          << "the run pressed nothing";
      std::this_thread::sleep_for(300ms);  // well into the hold

      const auto ended = Clock::now();
      switch (end) {
        case End::Toggle:
          x_.tap_key(XK_F6);
          break;
        case End::FailSafe:
          XTestFakeMotionEvent(d, DefaultScreen(d), 0, 0, CurrentTime);
          XFlush(d);
          break;
        case End::Close:
          x_.close_window(*window);
          break;
        case End::Terminate:
          ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
          break;
      }
      if (end == End::Toggle || end == End::FailSafe) {
        const std::string unit = key ? "presses" : "clicks";
        const std::string reason = end == End::Toggle ? "Stopped" : "Fail-safe: mouse in top-left corner";
        EXPECT_TRUE(program.wait_for_stderr("status: " + reason + " \xe2\x80\x94 1 " + unit + "\n", 10s))
            << program.err();
        x_.close_window(*window);
      }
      EXPECT_EQ(program.wait_exit(15s), 0) << program.err();
      EXPECT_LT(Clock::now() - ended, 15s) << "the hold went on";
      const ServerInput left = server_input(d);
      EXPECT_TRUE(left.nothing_held()) << "left down: " << describe(left);
    }
  }
}

// A window of another client, well away from Tavrin's (at the origin, 540 ×
// 640), with the pointer resting on it; it reports the left-button presses it
// receives.
class ClickTarget {
 public:
  explicit ClickTarget(::Display* d) : d_(d) {
    window_ = override_window(d_, 760, 200, 240, ButtonPressMask);
    for (XEvent e;;) {
      XNextEvent(d_, &e);
      if (e.type == MapNotify) break;
    }
    XWarpPointer(d_, None, window_, 0, 0, 0, 0, 120, 120);
    XSync(d_, False);
  }
  ~ClickTarget() {
    XDestroyWindow(d_, window_);
    XSync(d_, False);
  }
  ClickTarget(const ClickTarget&) = delete;
  ClickTarget& operator=(const ClickTarget&) = delete;

  // The modifier state (ControlMask, …) of each press that arrives during `span`.
  std::vector<unsigned int> presses_within(std::chrono::milliseconds span) {
    std::vector<unsigned int> presses;
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ButtonPress && e.xbutton.window == window_ && e.xbutton.button == Button1) {
          presses.push_back(e.xbutton.state);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return presses;
  }
  int clicks_within(std::chrono::milliseconds span) {
    return static_cast<int>(presses_within(span).size());
  }

 private:
  ::Display* d_;
  Window window_ = 0;
};

// The program with the fake synthesizer, one of whose calls (or the watcher's
// polls) never returns, as a call stuck inside the system would: F6 still
// stops the run at once, and the close box ends the program in time, with the
// releases of what may be down sent and the settings saved.
TEST_F(X11Window, ACallStuckInsideTheSystemHoldsNeitherTheRunNorTheClose) {
  struct Case {
    const char* stuck;     // TAVRIN_STUCK
    const char* settings;
    const char* stuck_at;  // the last line before the call that never returns
    const char* stopped;   // the status that the second F6 shows; none when the watcher is stuck
    const char* released;  // the release that the close sends, if any
  };
  const Case cases[] = {
      {"press", R"({"action": "Key", "key": "a", "hold_ms": 60000})", "input: key press",
       "Stopped — 0 presses", "input: key release"},
      // Off the program's window, which is never clicked.
      {"press", R"({"target": "Fixed", "fixed_x": 3000, "hold_ms": 60000})", "input: button press",
       "Stopped — 0 clicks", "input: button release"},
      {"pointer", "{}", "input: pointer", "Stopped — 0 clicks", nullptr},
      {"poll", "{}", "poll: stuck", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stuck) + " " + c.settings);
    fs::create_directories(base_.config_dir());
    std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc) << c.settings;
    Program program({TAVRIN_STUCK_EXE}, env({{"TAVRIN_STUCK", c.stuck}}));
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    const auto window = x_.window_of(program.pid(), 5s);
    ASSERT_TRUE(window);
    if (c.stopped != nullptr) {
      std::this_thread::sleep_for(300ms);  // the watcher's first polls
      x_.tap_key(XK_F6);
      ASSERT_TRUE(program.wait_for_stderr(c.stuck_at, 5s)) << program.err();
      std::this_thread::sleep_for(300ms);  // F6 seen up between the two presses
      x_.tap_key(XK_F6);
      EXPECT_TRUE(program.wait_for_stderr(std::string("status: ") + c.stopped, 2s)) << program.err();
    } else {
      ASSERT_TRUE(program.wait_for_stderr(c.stuck_at, 5s)) << program.err();
    }

    x_.close_window(*window);
    const auto closing = Clock::now();
    ASSERT_EQ(program.wait_exit(15s), 0) << program.err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
    std::cout << c.stuck << ": ended " << took.count() << " ms after the close\n";
    EXPECT_LT(took, 4s) << "the program bounds its close to 1.8 s";
    if (c.released != nullptr) {
      const std::string& err = program.err();
      EXPECT_NE(err.find(c.released, err.find(c.stuck_at)), std::string::npos) << err;
    }
    EXPECT_NE(read_file(base_.config_dir() / "config.json"), c.settings) << "not saved at exit";
  }
}

TEST_F(X11Window, F6StartsAndStopsARunWhoseClicksAnotherClientReceives) {
  ClickTarget target(x_.get());
  Program program(tavrin(), env());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
  const auto window = x_.window_of(program.pid(), 5s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);  // the watcher's first polls

  const auto clicks_within = [&](std::chrono::milliseconds span) {
    return target.clicks_within(span);
  };
  expect_f6_starts_and_stops_a_run(x_, clicks_within);

  // Closing the window during a run stops it and saves the settings.
  x_.tap_key(XK_F6);
  EXPECT_GE(clicks_within(500ms), 1) << "the third F6 started no run";
  x_.close_window(*window);
  EXPECT_EQ(program.wait_exit(15s), 0);
  EXPECT_TRUE(fs::exists(base_.config_dir() / "config.json"));
  clicks_within(100ms);
  EXPECT_EQ(clicks_within(500ms), 0) << "clicks after the window closed";
}

// A run whose key action is the toggle hotkey's own key (F6), pressed or held
// each second: the program's own presses do not stop it, the user's F6
// between two of them does.
TEST_F(X11Window, AKeyActionOnTheHotkeysKeyDoesNotStopItsOwnRun) {
  for (const int hold_ms : {0, 300}) {
    SCOPED_TRACE("hold " + std::to_string(hold_ms) + " ms");
    fs::create_directories(base_.config_dir());
    std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc)
        << R"({"action": "Key", "key": "F6", "secs": 1, "ms": 0, "hold_ms": )" << hold_ms << "}";
    Program program(tavrin(), env());
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
    const auto window = x_.window_of(program.pid(), 5s);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(300ms);  // the watcher's first polls

    x_.tap_key(XK_F6);
    // Until the middle of the gap after the second press.
    EXPECT_FALSE(program.wait_for_stderr("Stopped", std::chrono::milliseconds(1000 + 2 * hold_ms + 500)))
        << "the run stopped itself: " << program.err();
    x_.tap_key(XK_F6);
    EXPECT_TRUE(program.wait_for_stderr("Stopped — ", 5s)) << program.err();
    EXPECT_NE(program.err().find("Stopped — 2 presses"), std::string::npos) << program.err();
    x_.close_window(*window);
    EXPECT_EQ(program.wait_exit(15s), 0);
  }
}

// Keys held through XTest for a while, as a person's fingers would; all are let
// go when it ends, so no test after it starts with a key down.
class HeldKeys {
 public:
  explicit HeldKeys(::Display* d) : d_(d) {}
  ~HeldKeys() {
    for (KeyCode code : down_) XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XFlush(d_);
  }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  // Each change is held for 60 ms: several of the watcher's 8 ms polls see it.
  void press(KeySym key) { send(XKeysymToKeycode(d_, key), true); }
  void release(KeySym key) { send(XKeysymToKeycode(d_, key), false); }

 private:
  void send(KeyCode code, bool down) {
    XTestFakeKeyEvent(d_, code, down ? True : False, CurrentTime);
    XFlush(d_);
    if (down) {
      down_.push_back(code);
    } else {
      std::erase(down_, code);
    }
    std::this_thread::sleep_for(60ms);
  }

  ::Display* d_;
  std::vector<KeyCode> down_;
};

// Someone presses Ctrl+F6 for another program and lets go of Ctrl a moment
// before F6: F6 alone is then down, but no key of the hotkey F6 went down, so
// nothing starts. F6 pressed by itself afterwards still does.
TEST_F(X11Window, AModifierLetGoBeforeTheKeyStartsNoRun) {
  ClickTarget target(x_.get());
  Program program(tavrin(), env());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
  const auto window = x_.window_of(program.pid(), 5s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);  // the watcher's first polls

  {
    HeldKeys keys(x_.get());
    keys.press(XK_Control_L);
    keys.press(XK_F6);
    keys.release(XK_Control_L);
    std::this_thread::sleep_for(200ms);
    keys.release(XK_F6);
  }
  EXPECT_EQ(target.clicks_within(800ms), 0) << "Ctrl going up started a run";

  x_.tap_key(XK_F6);
  EXPECT_GE(target.clicks_within(800ms), 3) << "F6 alone started no run";
  x_.tap_key(XK_F6);
  x_.close_window(*window);
  EXPECT_EQ(program.wait_exit(15s), 0);
}

// With the toggle hotkey Ctrl+F9, the user's finger is still on Ctrl when the
// run starts: no click may arrive as a Ctrl+click, so the first one waits for
// Ctrl to go up.
TEST_F(X11Window, ARunStartedWithCtrlClicksOnlyOnceCtrlIsUp) {
  fs::create_directories(base_.config_dir());
  std::ofstream(base_.config_dir() / "config.json", std::ios::binary)
      << R"({"hotkey_toggle": {"ctrl": true, "shift": false, "alt": false, "key": "F9"}})";
  ClickTarget target(x_.get());
  Program program(tavrin(), env());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 30s)) << program.err();
  const auto window = x_.window_of(program.pid(), 5s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);  // the watcher's first polls

  std::vector<unsigned int> presses;
  {
    HeldKeys keys(x_.get());
    keys.press(XK_Control_L);
    keys.press(XK_F9);
    keys.release(XK_F9);
    // A run at the default 100 ms would click several times meanwhile.
    presses = target.presses_within(600ms);
    EXPECT_TRUE(presses.empty()) << presses.size() << " clicks while Ctrl was held";
    keys.release(XK_Control_L);
  }
  presses = target.presses_within(800ms);
  EXPECT_GE(presses.size(), 3u) << "the run did not click once Ctrl was up";
  for (unsigned int state : presses) EXPECT_EQ(state & ControlMask, 0u);

  {
    HeldKeys keys(x_.get());
    keys.press(XK_Control_L);
    keys.press(XK_F9);
  }
  target.presses_within(300ms);  // a click in flight when the stop came
  EXPECT_EQ(target.clicks_within(500ms), 0) << "Ctrl+F9 did not stop the run";
  x_.close_window(*window);
  EXPECT_EQ(program.wait_exit(15s), 0);
}

// ---- One copy at a time.

// What a window manager would see of the root window from the making of this
// on: the windows mapped, and the requests to activate one with their source
// (1: a program). Its own connection, so that no other reader takes the events.
class RootWatch {
 public:
  struct Seen {
    std::vector<Window> mapped;
    std::vector<std::pair<Window, long>> activations;
  };

  RootWatch() : display_(XOpenDisplay(nullptr)) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~RootWatch() { XCloseDisplay(display_); }
  RootWatch(const RootWatch&) = delete;
  RootWatch& operator=(const RootWatch&) = delete;

  // What came since the last call, read until `span` has passed.
  Seen within(std::chrono::milliseconds span) {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    const auto until = Clock::now() + span;
    Seen seen;
    do {
      while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
          seen.mapped.push_back(event.xmap.window);
        } else if (event.type == ClientMessage && event.xclient.message_type == active) {
          seen.activations.emplace_back(event.xclient.window, event.xclient.data.l[0]);
        }
      }
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() < until);
    return seen;
  }

 private:
  ::Display* display_;
};

// WM_STATE, which a window manager keeps on each window it manages.
void set_wm_state(::Display* d, Window window, long state) {
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const long value[2] = {state, None};
  XChangeProperty(d, window, wm_state, wm_state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value), 2);
  XSync(d, False);
}

// A second start while the first copy runs minimised: it ends at once with 0
// and opens no window, the first's window is mapped again and its activation
// asked for, and F6 then starts one run, in the one copy: three clicks, not
// six. --version still answers meanwhile.
TEST_F(X11Window, ASecondStartShowsTheRunningCopysWindowAndOpensNone) {
  fs::create_directories(base_.config_dir());
  std::ofstream(base_.config_dir() / "config.json", std::ios::binary)
      << R"({"repeat": "Times", "repeat_times": 3})";
  ClickTarget target(x_.get());
  Program first(tavrin(), env());
  ASSERT_TRUE(first.wait_for_stderr("renderer: ", 30s)) << first.err();
  const auto window = x_.window_of(first.pid(), 5s);
  ASSERT_TRUE(window);
  // The program maps its window just after it says which renderer drew it.
  ASSERT_TRUE(tavrin::poll_until(
      [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x_.get(), *window, &attributes) && attributes.map_state == IsViewable;
      },
      5s, 10ms));
  // Minimised as a window manager does it (none runs here to answer
  // XIconifyWindow): unmapped and marked iconic.
  set_wm_state(x_.get(), *window, IconicState);
  XUnmapWindow(x_.get(), *window);
  XSync(x_.get(), False);

  Program version(tavrin({"--version"}), env());
  EXPECT_EQ(version.wait_exit(10s), 0);
  EXPECT_EQ(version.out(), "tavrin 1.0.0\n");

  RootWatch root;
  Program second(tavrin(), env());
  ASSERT_EQ(second.wait_exit(10s), 0) << second.err();
  EXPECT_EQ(second.err(), "") << "it drew a window of its own";
  const RootWatch::Seen seen = root.within(300ms);
  EXPECT_EQ(seen.mapped, std::vector<Window>{*window}) << "another window showed, or not the first's";
  EXPECT_EQ(seen.activations, (std::vector<std::pair<Window, long>>{{*window, 1}}));
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), *window, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  set_wm_state(x_.get(), *window, NormalState);  // as the window manager would, shown again

  x_.tap_key(XK_F6);
  EXPECT_TRUE(first.wait_for_stderr("Finished \xe2\x80\x94 3 clicks", 10s)) << first.err();
  EXPECT_EQ(target.clicks_within(500ms), 3);
  x_.close_window(*window);
  EXPECT_EQ(first.wait_exit(15s), 0) << first.err();
}

// A copy killed without cleaning up holds up no later start: the next one
// opens its window, and holds the claim in its turn.
TEST_F(X11Window, ACopyThatWasKilledDoesNotHoldUpTheNextStart) {
  {
    Program killed(tavrin(), env());
    ASSERT_TRUE(killed.wait_for_stderr("renderer: ", 30s)) << killed.err();
    ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
    ASSERT_EQ(killed.wait_exit(10s), 128 + SIGKILL);
  }
  Program next(tavrin(), env());
  ASSERT_TRUE(next.wait_for_stderr("renderer: ", 30s)) << next.err();
  const auto window = x_.window_of(next.pid(), 5s);
  ASSERT_TRUE(window);

  Program again(tavrin(), env());
  EXPECT_EQ(again.wait_exit(10s), 0);
  EXPECT_EQ(again.err(), "") << "a second window beside the next one's";
  x_.close_window(*window);
  EXPECT_EQ(next.wait_exit(15s), 0) << next.err();
}

}  // namespace
