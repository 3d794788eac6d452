// The X11 window finder and the input into one window, against a real X
// server without a window manager: plain windows of the test's own stand for
// other programs' windows (their _NET_WM_PID names a `sleep` the test starts),
// and a frame with a client inside stands for a window manager's.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_finder.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef None  // DeliveryFault::None, WindowRefusal::None

extern char** environ;

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

constexpr Window kNoXWindow = 0;

// What a test window carries; empty strings and a zero pid leave the property out.
struct NewWindow {
  int x = 0;
  int y = 0;
  unsigned int width = 100;
  unsigned int height = 100;
  std::string class_name = "Klass";
  std::string title = "Title";  // _NET_WM_NAME, UTF-8
  std::string wm_name = "";     // WM_NAME, Latin-1
  pid_t pid = 0;
  const char* window_type = nullptr;  // an _NET_WM_WINDOW_TYPE_* atom
  bool map = true;
};

constexpr long kEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask;

class X11WindowFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "cannot open the X display";
    root_ = DefaultRootWindow(display_);
    // The program behind the test's windows.
    const char* argv[] = {"sleep", "600", nullptr};
    ASSERT_EQ(posix_spawnp(&sleep_pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    finder_ = make_window_finder();
  }

  void TearDown() override {
    finder_.reset();
    if (sleep_pid_ > 0) {
      kill(sleep_pid_, SIGKILL);
      waitpid(sleep_pid_, nullptr, 0);
    }
    if (display_ != nullptr) {
      XDeleteProperty(display_, root_, atom("_NET_CLIENT_LIST"));
      for (const Window w : windows_) XDestroyWindow(display_, w);
      XCloseDisplay(display_);
    }
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  Window make_window(const NewWindow& made, Window parent = kNoXWindow) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = kEvents;
    const Window w = XCreateWindow(display_, parent == kNoXWindow ? root_ : parent, made.x, made.y,
                                   made.width, made.height, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWEventMask, &attributes);
    if (parent == kNoXWindow) windows_.push_back(w);
    if (!made.class_name.empty()) {
      const std::string classes = "instance" + std::string(1, '\0') + made.class_name + std::string(1, '\0');
      set_bytes(w, XA_WM_CLASS, XA_STRING, classes);
    }
    if (!made.title.empty()) set_bytes(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), made.title);
    if (!made.wm_name.empty()) set_bytes(w, XA_WM_NAME, XA_STRING, made.wm_name);
    if (made.pid != 0) set_cardinal(w, atom("_NET_WM_PID"), static_cast<long>(made.pid));
    if (made.window_type != nullptr) {
      const long type = static_cast<long>(atom(made.window_type));
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (made.map) XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  void set_bytes(Window w, Atom name, Atom type, const std::string& bytes) {
    XChangeProperty(display_, w, name, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  void set_cardinal(Window w, Atom name, long value) {
    XChangeProperty(display_, w, name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  // WM_STATE as a window manager sets it on a client it manages.
  void set_wm_state(Window w, long state) {
    const long value[2] = {state, 0};
    XChangeProperty(display_, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
  }

  void destroy(Window w) {
    XDestroyWindow(display_, w);
    std::erase(windows_, w);
    XSync(display_, False);
  }

  // The next event of the given type on any window; others are dropped.
  std::optional<XEvent> next_event(int type, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        if (event.type == type) return event;
      }
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0ms) return std::nullopt;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    }
  }

  void drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The server's clock now, from a PropertyNotify of a window of the test's own.
  Time server_time() {
    const Window w = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(display_, w, PropertyChangeMask);
    XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, w, PropertyChangeMask, &event);
    XDestroyWindow(display_, w);
    return event.xproperty.time;
  }

  struct Pointer {
    int x = 0;
    int y = 0;
    bool operator==(const Pointer&) const = default;
  };
  Pointer real_pointer() {
    Window root = 0, child = 0;
    Pointer p;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, root_, &root, &child, &p.x, &p.y, &wx, &wy, &mask);
    return p;
  }
  Window focus() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(display_, &w, &revert);
    return w;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  pid_t sleep_pid_ = 0;
  std::vector<Window> windows_;
  std::unique_ptr<WindowFinder> finder_;
};

std::string own_program() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return exe.substr(exe.rfind('/') + 1);
}

TEST_F(X11WindowFinder, IdentifiesTitleClassAndProgram) {
  // A process whose executable cannot be read (a zombie's): its program is
  // the name the kernel keeps.
  const pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    prctl(PR_SET_NAME, "zombie-comm");
    _exit(0);
  }
  for (int i = 0; i < 300; ++i) {
    std::ifstream stat("/proc/" + std::to_string(zombie) + "/stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    if (state == "Z") break;
    std::this_thread::sleep_for(10ms);
  }

  struct Case {
    const char* what;
    NewWindow window;
    WindowIdentity expected;
  };
  const Case cases[] = {
      {"UTF-8 _NET_WM_NAME before WM_NAME",
       {.title = "Éditeur — 文書", .wm_name = "plain", .pid = sleep_pid_}, {"Éditeur — 文書", "Klass", "sleep"}},
      {"Latin-1 WM_NAME alone", {.title = "", .wm_name = "caf\xe9", .pid = sleep_pid_}, {"café", "Klass", "sleep"}},
      {"no pid, no class", {.class_name = "", .title = "t"}, {"t", "", ""}},
      {"own process", {.pid = getpid()}, {"Title", "Klass", own_program()}},
      {"executable unreadable", {.pid = zombie}, {"Title", "Klass", "zombie-comm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = make_window(c.window);
    EXPECT_EQ(finder_->identify(w), std::optional(c.expected));
  }
  waitpid(zombie, nullptr, 0);

  const Window gone = make_window({.pid = sleep_pid_});
  destroy(gone);
  EXPECT_EQ(finder_->identify(gone), std::nullopt);
  EXPECT_EQ(finder_->identify(kNoWindow), std::nullopt);
}

TEST_F(X11WindowFinder, TopLevelAtAPointAndItsRefusals) {
  const Window plain = make_window({.x = 0, .y = 0, .width = 200, .height = 200, .pid = sleep_pid_});
  make_window({.x = 20, .y = 20, .width = 50, .height = 50}, plain);  // a child: still `plain`
  make_window({.x = 300, .y = 0, .width = 100, .height = 40, .pid = sleep_pid_,
               .window_type = "_NET_WM_WINDOW_TYPE_DOCK"});
  make_window({.x = 500, .y = 0, .width = 100, .height = 100, .pid = sleep_pid_,
               .window_type = "_NET_WM_WINDOW_TYPE_DESKTOP"});
  make_window({.x = 700, .y = 0, .width = 100, .height = 100, .pid = getpid()});
  // A window manager's frame (no properties of its own) with the client inside.
  const Window frame = make_window({.x = 900, .y = 0, .width = 200, .height = 200, .class_name = "", .title = ""});
  const Window client = make_window({.x = 5, .y = 25, .width = 190, .height = 170, .pid = sleep_pid_}, frame);
  set_wm_state(client, 1);
  XSync(display_, False);

  struct Case {
    ScreenPoint point;
    WindowAtPoint expected;
  };
  const Case cases[] = {
      {{10, 10}, {plain, WindowRefusal::None}},
      {{30, 30}, {plain, WindowRefusal::None}},
      {{1000, 10}, {client, WindowRefusal::None}},  // on the frame's title bar
      {{1000, 100}, {client, WindowRefusal::None}},
      {{350, 10}, {kNoWindow, WindowRefusal::Taskbar}},
      {{550, 10}, {kNoWindow, WindowRefusal::Desktop}},
      {{750, 10}, {kNoWindow, WindowRefusal::OwnWindow}},
      {{250, 500}, {kNoWindow, WindowRefusal::NoWindow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    const WindowAtPoint at = finder_->top_level_at(c.point);
    EXPECT_EQ(at.window, c.expected.window);
    EXPECT_EQ(at.refusal, c.expected.refusal);
  }
}

TEST_F(X11WindowFinder, FindsByIdentityWithoutAWindowManager) {
  const Window one = make_window({.title = "Doc 1", .pid = sleep_pid_});
  const Window two = make_window({.title = "Doc 2", .pid = sleep_pid_});
  // Same title and class, another program; and a hidden window of the
  // program itself, which is no top-level client without a window manager.
  make_window({.title = "Doc 3", .pid = getpid()});
  make_window({.title = "Doc 4", .pid = sleep_pid_, .map = false});

  struct Case {
    const char* what;
    WindowIdentity identity;
    std::optional<WindowHandle> expected;
  };
  const Case two_windows[] = {
      {"same title", {"Doc 2", "Klass", "sleep"}, two},
      {"other title, two of the program", {"Doc 9", "Klass", "sleep"}, std::nullopt},
      {"other class", {"Doc 1", "Other", "sleep"}, std::nullopt},
      {"other program", {"Doc 3", "Klass", "sleep"}, std::nullopt},
      {"hidden", {"Doc 4", "Klass", "sleep"}, std::nullopt},
  };
  for (const Case& c : two_windows) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(finder_->find(c.identity), c.expected);
  }
  destroy(two);
  // A title that changed, with one window of that program and class left.
  EXPECT_EQ(finder_->find({"Doc 2", "Klass", "sleep"}), std::optional<WindowHandle>(one));
  destroy(one);
  EXPECT_EQ(finder_->find({"Doc 1", "Klass", "sleep"}), std::nullopt);
}

TEST_F(X11WindowFinder, FindsAManagedClientThroughTheClientList) {
  // As a window manager keeps them: frames on the root, clients inside with
  // WM_STATE, the clients listed on the root; one client minimised (its frame
  // unmapped, WM_STATE Iconic), one on another desktop (unmapped, Normal).
  const Window frame1 = make_window({.x = 10, .y = 10, .width = 300, .height = 300, .class_name = "", .title = ""});
  const Window frame2 = make_window({.x = 10, .y = 10, .width = 300, .height = 300, .class_name = "", .title = "",
                                     .map = false});
  const Window frame3 = make_window({.x = 10, .y = 10, .width = 300, .height = 300, .class_name = "", .title = "",
                                     .map = false});
  const Window iconic = make_window({.x = 4, .y = 20, .width = 292, .height = 276, .title = "Doc", .pid = sleep_pid_},
                                    frame2);
  const Window elsewhere = make_window({.x = 4, .y = 20, .width = 292, .height = 276, .title = "Doc",
                                        .pid = sleep_pid_}, frame3);
  const Window other = make_window({.x = 4, .y = 20, .width = 292, .height = 276, .class_name = "Else",
                                    .title = "Other", .pid = sleep_pid_}, frame1);
  set_wm_state(iconic, 3);
  set_wm_state(elsewhere, 1);
  set_wm_state(other, 1);
  const long list[] = {static_cast<long>(elsewhere), static_cast<long>(other), static_cast<long>(iconic)};
  XChangeProperty(display_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list), 3);
  XSync(display_, False);

  // The minimised one counts as visible; the one on another desktop does not.
  EXPECT_EQ(finder_->find({"Doc", "Klass", "sleep"}), std::optional<WindowHandle>(iconic));
  EXPECT_EQ(finder_->find({"Changed", "Else", "sleep"}), std::optional<WindowHandle>(other));
  // Only the visible ones count for a changed title: the minimised one is
  // the only one of its kind.
  EXPECT_EQ(finder_->find({"Changed", "Klass", "sleep"}), std::optional<WindowHandle>(iconic));

  // The client area is the client's, inside its frame.
  const std::optional<ClientArea> area = finder_->client_area(other);
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(area->origin, (ScreenPoint{14, 30}));
  EXPECT_EQ(area->width, 292);
  EXPECT_EQ(area->height, 276);
}

TEST_F(X11WindowFinder, ClientAreaFollowsTheWindowUntilItIsGone) {
  const Window w = make_window({.x = 100, .y = 50, .width = 200, .height = 150, .pid = sleep_pid_});
  std::optional<ClientArea> area = finder_->client_area(w);
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(area->origin, (ScreenPoint{100, 50}));
  EXPECT_EQ(area->width, 200);
  EXPECT_EQ(area->height, 150);

  XMoveResizeWindow(display_, w, 321, 123, 64, 32);
  XSync(display_, False);
  area = finder_->client_area(w);
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(area->origin, (ScreenPoint{321, 123}));
  EXPECT_EQ(area->width, 64);
  EXPECT_EQ(area->height, 32);

  destroy(w);
  EXPECT_EQ(finder_->client_area(w), std::nullopt);
}

// The window that gets the input: covered by another and its child, with a
// second child that does not listen for buttons (its clicks go to the parent,
// as a real click's would).
class X11WindowInput : public X11WindowFinder {
 protected:
  void SetUp() override {
    X11WindowFinder::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    target_ = make_window({.x = 200, .y = 100, .width = 400, .height = 300, .pid = sleep_pid_});
    listening_child_ = make_window({.x = 50, .y = 40, .width = 100, .height = 80}, target_);
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask;  // no buttons
    deaf_child_ = XCreateWindow(display_, target_, 250, 40, 100, 80, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask, &attributes);
    XMapWindow(display_, deaf_child_);
    cover_ = make_window({.x = 0, .y = 0, .width = 1000, .height = 1000, .title = "Cover", .pid = sleep_pid_});
    // The user's pointer and focus, which nothing may change.
    XWarpPointer(display_, kNoXWindow, root_, 0, 0, 0, 0, 1111, 999);
    XSetInputFocus(display_, cover_, RevertToPointerRoot, CurrentTime);
    drain();
    pointer_before_ = real_pointer();
    focus_before_ = focus();
    input_ = finder_->input_for(target_);
  }

  void TearDown() override {
    input_.reset();
    if (display_ != nullptr) {
      // The user's pointer and focus are where they were.
      EXPECT_EQ(real_pointer(), pointer_before_);
      EXPECT_EQ(focus(), focus_before_);
    }
    X11WindowFinder::TearDown();
  }

  Window target_ = 0;
  Window listening_child_ = 0;
  Window deaf_child_ = 0;
  Window cover_ = 0;
  Pointer pointer_before_;
  Window focus_before_ = 0;
  std::unique_ptr<WindowInput> input_;
};

TEST_F(X11WindowInput, ClicksReachTheWindowUnderTheirPointAsARealClickWould) {
  struct Case {
    const char* what;
    ScreenPoint at;  // client coordinates
    Window* window;
    int x;
    int y;
    Window* subwindow;  // nullptr: none
  };
  const Case cases[] = {
      {"in the window", {10, 20}, &target_, 10, 20, nullptr},
      {"in its listening child", {60, 50}, &listening_child_, 10, 10, nullptr},
      {"in a child that does not listen", {260, 45}, &target_, 260, 45, &deaf_child_},
  };
  const Time before = server_time();
  for (const bool unmapped : {false, true}) {
    if (unmapped) {
      // Minimised: unmapped, as a window manager does it.
      XUnmapWindow(display_, target_);
      drain();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (unmapped ? ", unmapped" : ""));
      ASSERT_TRUE(input_->move_to(c.at));
      const std::optional<XEvent> motion = next_event(MotionNotify);
      ASSERT_TRUE(motion.has_value());
      EXPECT_EQ(motion->xmotion.window, *c.window);
      EXPECT_EQ(motion->xmotion.x, c.x);
      EXPECT_EQ(motion->xmotion.send_event, True);

      ASSERT_TRUE(input_->mouse_button(PointerButton::Left, Direction::Click));
      const std::optional<XEvent> press = next_event(ButtonPress);
      const std::optional<XEvent> release = next_event(ButtonRelease);
      ASSERT_TRUE(press.has_value() && release.has_value());
      for (const XButtonEvent& e : {press->xbutton, release->xbutton}) {
        EXPECT_EQ(e.send_event, True);
        EXPECT_EQ(e.window, *c.window);
        EXPECT_EQ(e.subwindow, c.subwindow != nullptr ? *c.subwindow : kNoXWindow);
        EXPECT_EQ(e.root, root_);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.x_root, 200 + c.at.x);
        EXPECT_EQ(e.y_root, 100 + c.at.y);
        EXPECT_EQ(e.button, 1u);
        EXPECT_EQ(e.same_screen, True);
        // The server's time, as toolkits need to tell double clicks apart:
        // generous bounds, the machine may be slow.
        EXPECT_GE(e.time, before);
        EXPECT_LE(e.time, before + 60'000);
      }
      EXPECT_EQ(press->xbutton.state, 0u);
      EXPECT_EQ(release->xbutton.state, static_cast<unsigned int>(Button1Mask));
      EXPECT_GE(release->xbutton.time, press->xbutton.time);
    }
  }
  EXPECT_EQ(input_->fault(), DeliveryFault::None);
}

// Each notch a click of button 4 or 5, where a click there would go, with the
// fields of one.
TEST_F(X11WindowInput, WheelNotchesReachTheWindowAClickThereWouldReach) {
  struct Case {
    std::int32_t notches;
    ScreenPoint at;  // client coordinates
    Window* window;
    int x;
    int y;
    unsigned int button;
    unsigned int mask;  // the button's own state bit, which its release carries
  };
  const Case cases[] = {
      {3, {60, 50}, &listening_child_, 10, 10, Button4, Button4Mask},
      {-2, {260, 45}, &target_, 260, 45, Button5, Button5Mask},
      {0, {10, 20}, nullptr, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.notches << " notches");
    ASSERT_TRUE(input_->move_to(c.at));
    ASSERT_TRUE(next_event(MotionNotify).has_value());
    ASSERT_TRUE(input_->wheel(c.notches));
    for (std::int32_t i = 0; i < std::abs(c.notches); ++i) {
      const std::optional<XEvent> press = next_event(ButtonPress);
      const std::optional<XEvent> release = next_event(ButtonRelease);
      ASSERT_TRUE(press.has_value() && release.has_value()) << "notch " << i;
      for (const XButtonEvent& e : {press->xbutton, release->xbutton}) {
        EXPECT_EQ(e.send_event, True);
        EXPECT_EQ(e.window, *c.window);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.x_root, 200 + c.at.x);
        EXPECT_EQ(e.y_root, 100 + c.at.y);
        EXPECT_EQ(e.button, c.button);
      }
      EXPECT_EQ(press->xbutton.state, 0u);
      EXPECT_EQ(release->xbutton.state, c.mask);
    }
    EXPECT_FALSE(next_event(ButtonPress, 100ms).has_value()) << "more notches than asked";
  }
  EXPECT_EQ(input_->fault(), DeliveryFault::None);
}

TEST_F(X11WindowInput, StateBitsCarryTheButtonsHeld) {
  ASSERT_TRUE(input_->move_to({10, 10}));
  struct Step {
    PointerButton button;
    Direction direction;
    int type;
    unsigned int button_number;
    unsigned int state;
  };
  const Step steps[] = {
      {PointerButton::Left, Direction::Press, ButtonPress, 1, 0},
      {PointerButton::Right, Direction::Press, ButtonPress, 3, Button1Mask},
      {PointerButton::Middle, Direction::Click, ButtonPress, 2, Button1Mask | Button3Mask},
      {PointerButton::Middle, Direction::Click, ButtonRelease, 2, Button1Mask | Button2Mask | Button3Mask},
      {PointerButton::Left, Direction::Release, ButtonRelease, 1, Button1Mask | Button3Mask},
      {PointerButton::Right, Direction::Release, ButtonRelease, 3, Button3Mask},
  };
  drain();
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "button " << s.button_number << " type " << s.type);
    // A Click is one call for its two events.
    if (!(s.direction == Direction::Click && s.type == ButtonRelease)) {
      ASSERT_TRUE(input_->mouse_button(s.button, s.direction));
    }
    const std::optional<XEvent> event = next_event(s.type);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->xbutton.button, s.button_number);
    EXPECT_EQ(event->xbutton.state, s.state);
  }
  // A move while a button is down is a drag, and says so.
  ASSERT_TRUE(input_->mouse_button(PointerButton::Left, Direction::Press));
  ASSERT_TRUE(input_->move_to({30, 30}));
  const std::optional<XEvent> drag = next_event(MotionNotify);
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->xmotion.state, static_cast<unsigned int>(Button1Mask));
  ASSERT_TRUE(input_->mouse_button(PointerButton::Left, Direction::Release));
}

TEST_F(X11WindowInput, KeysReachTheWindowWithTheirKeycodeAndShift) {
  ASSERT_TRUE(input_->move_to({60, 50}));  // over a child: keys still go to the window
  struct Case {
    KeyStroke stroke;
    KeySym keysym;
    unsigned int state;
    const char* text;
  };
  const Case cases[] = {
      {KeyStroke::character(U'a'), XK_a, 0, "a"},
      {KeyStroke::character(U'A'), XK_A, ShiftMask, "A"},
      {KeyStroke::character(U'!'), XK_exclam, ShiftMask, "!"},
      {KeyStroke::character(U'\n'), XK_Return, 0, "\r"},
      {KeyStroke::named(NamedKey::Enter), XK_Return, 0, "\r"},
      {KeyStroke::named(NamedKey::F5), XK_F5, 0, ""},
  };
  drain();
  for (const Case& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.keysym));
    ASSERT_TRUE(input_->key(c.stroke, Direction::Click));
    std::optional<XEvent> press = next_event(KeyPress);
    const std::optional<XEvent> release = next_event(KeyRelease);
    ASSERT_TRUE(press.has_value() && release.has_value());
    for (const XKeyEvent& e : {press->xkey, release->xkey}) {
      EXPECT_EQ(e.send_event, True);
      EXPECT_EQ(e.window, target_);
      EXPECT_EQ(e.keycode, XKeysymToKeycode(display_, c.keysym));
      EXPECT_EQ(e.state, c.state);
      EXPECT_EQ(e.x_root, 260);
      EXPECT_EQ(e.y_root, 150);
    }
    char buffer[8] = {};
    KeySym keysym = 0;
    const int n = XLookupString(&press->xkey, buffer, sizeof buffer, &keysym, nullptr);
    EXPECT_EQ(keysym, c.keysym);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), c.text);
  }
  // A key pressed while a button is held carries the button.
  ASSERT_TRUE(input_->mouse_button(PointerButton::Left, Direction::Press));
  ASSERT_TRUE(input_->key(KeyStroke::character(U'x'), Direction::Press));
  std::optional<XEvent> press = next_event(KeyPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->xkey.state, static_cast<unsigned int>(Button1Mask));
  ASSERT_TRUE(input_->key(KeyStroke::character(U'x'), Direction::Release));
  ASSERT_TRUE(input_->mouse_button(PointerButton::Left, Direction::Release));
}

TEST_F(X11WindowInput, PositionsAreInClientCoordinates) {
  // The real pointer, read through the input, relative to the client area.
  EXPECT_EQ(input_->pointer_position(), std::optional(ScreenPoint{1111 - 200, 999 - 100}));
  // Xvfb has no primary output: the primary screen's corner is the root's.
  EXPECT_EQ(input_->primary_origin(), (ScreenPoint{-200, -100}));
  XMoveWindow(display_, target_, 300, 150);
  XSync(display_, False);
  EXPECT_EQ(input_->primary_origin(), (ScreenPoint{-300, -150}));
}

TEST_F(X11WindowInput, AWindowGoneFailsEveryCall) {
  ASSERT_TRUE(input_->key(KeyStroke::character(U'a'), Direction::Click));
  EXPECT_EQ(input_->fault(), DeliveryFault::None);
  destroy(target_);
  EXPECT_FALSE(input_->key(KeyStroke::character(U'a'), Direction::Click));
  EXPECT_EQ(input_->fault(), DeliveryFault::WindowGone);
  EXPECT_FALSE(input_->move_to({1, 1}));
  EXPECT_FALSE(input_->mouse_button(PointerButton::Left, Direction::Click));
  EXPECT_FALSE(input_->wheel(1));
  EXPECT_FALSE(input_->wheel(0));
  EXPECT_EQ(input_->pointer_position(), std::nullopt);

  // Found gone by a click, too, and by an input made after it went.
  const Window other = make_window({.pid = sleep_pid_});
  const std::unique_ptr<WindowInput> clicks = finder_->input_for(other);
  destroy(other);
  EXPECT_FALSE(clicks->mouse_button(PointerButton::Left, Direction::Click));
  EXPECT_EQ(clicks->fault(), DeliveryFault::WindowGone);
  const std::unique_ptr<WindowInput> late = finder_->input_for(other);
  EXPECT_EQ(late->fault(), DeliveryFault::WindowGone);
  EXPECT_FALSE(late->key(KeyStroke::named(NamedKey::Space), Direction::Click));
}

}  // namespace
}  // namespace tavrin::platform
