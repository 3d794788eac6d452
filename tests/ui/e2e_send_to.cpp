// Runs that send their clicks and keys to one window of another program in
// the background, and the pick of that window, through the real program: the
// windows are X clients of this test (and an xterm), which record what they
// receive, while a window of the test covers them and holds the focus.
#include "ui/e2e_support.h"

#include <functional>

#include "settings/config.h"
#include "settings/store.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using tavrin::ChosenWindow;

struct Point {
  int x;
  int y;
};

// The file name of this test's executable: the program that its windows
// belong to through _NET_WM_PID, as the program names them.
std::string this_program() { return fs::read_symlink("/proc/self/exe").filename().string(); }

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The member of config.json that sends a run to `window`.
std::string window_member(const ChosenWindow& window) {
  return R"("window": {"title": ")" + window.title + R"(", "class": ")" + window.class_name +
         R"(", "program": ")" + window.program + R"("})";
}

// `settings` (a JSON object) with the window member added.
std::string sending_to(const ChosenWindow& window, const std::string& settings) {
  const std::string inner = settings.substr(0, settings.rfind('}'));
  const bool empty = inner.find_first_not_of("{ \n") == std::string::npos;
  return inner + (empty ? "" : ", ") + window_member(window) + "}";
}

std::string step(Point at) {
  return R"({"x": )" + std::to_string(at.x) + R"(, "y": )" + std::to_string(at.y) +
         R"(, "button": "Left", "kind": "Single", "delay_ms": 0})";
}

Point origin_of(::Display* d, Window window) {
  Point at{0, 0};
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &at.x, &at.y, &child);
  return at;
}

// A person's left click at a point of the screen, held long enough for the
// watcher's 8 ms polls to see it.
void click_screen(::Display* d, Point at) {
  XTestFakeMotionEvent(d, DefaultScreen(d), at.x, at.y, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(60ms);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(60ms);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(60ms);
}

// A button or key event that one of the test's windows received.
struct Received {
  int type = 0;
  Window window = 0;
  Point at{0, 0};
  Point on_root{0, 0};
  unsigned int detail = 0;  // the button, or the keycode
  unsigned int state = 0;
  Time time = 0;
  bool sent = false;  // send_event: from a client, not from the devices
};

// The windows of a program of the test's own, on a connection of their own,
// and the button and key events they receive.
class Client {
 public:
  Client() : d_(XOpenDisplay(nullptr)) {}
  ~Client() {
    if (d_ != nullptr) XCloseDisplay(d_);
    XSetErrorHandler(old_handler_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ::Display* get() const { return d_; }

  // A top-level window as a program makes one, mapped on top: WM_CLASS,
  // _NET_WM_NAME (WM_NAME holds an older text, which must not count as the
  // title), _NET_WM_PID, and _NET_WM_WINDOW_TYPE when `type` is given.
  Window top_level(const std::string& name, Point at, int width, int height, const char* class_name,
                   const std::string& title, const char* type = nullptr) {
    const Window window = XCreateSimpleWindow(d_, DefaultRootWindow(d_), at.x, at.y,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height),
                                              0, 0, 0x303030);
    XClassHint hint{};
    std::string instance = "tavrin-test";
    std::string klass = class_name;
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(d_, window, &hint);
    XStoreName(d_, window, (title + " (old name)").c_str());
    XChangeProperty(d_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const long pid = ::getpid();
    XChangeProperty(d_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (type != nullptr) {
      const long type_atom = static_cast<long>(atom(type));
      XChangeProperty(d_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type_atom), 1);
    }
    XSelectInput(d_, window, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
    XMapRaised(d_, window);
    names_[window] = name;
    wait_viewable(window);
    return window;
  }

  // A child window covering part of `parent`, which takes its own clicks.
  Window child(const std::string& name, Window parent, Point at, int width, int height) {
    const Window window = XCreateSimpleWindow(d_, parent, at.x, at.y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0x606060);
    XSelectInput(d_, window, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(d_, window);
    names_[window] = name;
    wait_viewable(window);
    return window;
  }

  void destroy(Window window) {
    XDestroyWindow(d_, window);
    XSync(d_, False);
  }

  // Minimised as a window manager does it (none runs here): unmapped and
  // marked iconic; or shown again.
  void minimise(Window window, bool minimised) {
    const Atom wm_state = atom("WM_STATE");
    const long value[2] = {minimised ? IconicState : NormalState, 0};
    XChangeProperty(d_, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    if (minimised) {
      XUnmapWindow(d_, window);
    } else {
      XMapWindow(d_, window);
    }
    XSync(d_, False);
  }

  // Reads what arrived until `done(received())` holds or the timeout passes.
  bool wait(const std::function<bool(const std::vector<Received>&)>& done, std::chrono::milliseconds timeout) {
    return tavrin::poll_until(
        [&] {
          pump();
          return done(received_);
        },
        timeout, 5ms);
  }
  // Whatever arrives within `span`.
  const std::vector<Received>& within(std::chrono::milliseconds span) {
    wait([](const std::vector<Received>&) { return false; }, span);
    return received_;
  }
  std::size_t presses_on(Window window) {
    pump();
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), [&](const Received& r) {
      return r.window == window && r.type == ButtonPress;
    }));
  }

  const std::vector<Received>& received() const { return received_; }
  void clear() {
    pump();
    received_.clear();
  }

  // One line per event, for comparing and for the failure message.
  std::string describe(const Received& r) const {
    const auto name = names_.find(r.window);
    const std::string where = name != names_.end() ? name->second : "window " + std::to_string(r.window);
    std::ostringstream line;
    if (r.type == ButtonPress || r.type == ButtonRelease) {
      line << (r.type == ButtonPress ? "press " : "release ") << r.detail << " on " << where << " at " << r.at.x
           << "," << r.at.y << " (root " << r.on_root.x << "," << r.on_root.y << ")";
    } else {
      line << (r.type == KeyPress ? "key press " : "key release ") << r.detail << " on " << where;
    }
    line << " state 0x" << std::hex << r.state << (r.sent ? "" : " from the devices");
    return line.str();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Received& r : received_) out.push_back(describe(r));
    return out;
  }

  Atom atom(const char* name) const { return XInternAtom(d_, name, False); }

 private:
  void wait_viewable(Window window) {
    XSync(d_, False);
    tavrin::poll_until(
        [&] {
          XWindowAttributes attributes{};
          return XGetWindowAttributes(d_, window, &attributes) && attributes.map_state == IsViewable;
        },
        5s, 5ms);
  }

  void pump() {
    while (XPending(d_) > 0) {
      XEvent e{};
      XNextEvent(d_, &e);
      if (e.type == ButtonPress || e.type == ButtonRelease) {
        const XButtonEvent& b = e.xbutton;
        received_.push_back({b.type, b.window, {b.x, b.y}, {b.x_root, b.y_root}, b.button, b.state, b.time,
                             b.send_event != 0});
      } else if (e.type == KeyPress || e.type == KeyRelease) {
        const XKeyEvent& k = e.xkey;
        received_.push_back({k.type, k.window, {k.x, k.y}, {k.x_root, k.y_root}, k.keycode, k.state, k.time,
                             k.send_event != 0});
      }
    }
  }

  // A window destroyed under a request (the run's target, by the test) must
  // not end the test at Xlib's BadWindow.
  XErrorHandler old_handler_ = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  ::Display* d_;
  std::map<Window, std::string> names_;
  std::vector<Received> received_;
};

// What a person at the desk has: where the pointer is and whether a button is
// down on it, which window has the focus, and which of two windows lies on top.
struct Desk {
  Point pointer{0, 0};
  unsigned int buttons = 0;
  Window focus = 0;
  bool cover_on_top = false;

  std::string describe() const {
    std::ostringstream text;
    text << "pointer " << pointer.x << "," << pointer.y << ", buttons 0x" << std::hex << buttons << ", focus 0x"
         << focus << (cover_on_top ? ", cover on top" : ", cover NOT on top");
    return text.str();
  }
};

Desk desk(::Display* d, Window target, Window cover) {
  Desk seen;
  Window root = 0;
  Window child = 0;
  int x = 0;
  int y = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &seen.pointer.x, &seen.pointer.y, &x, &y, &seen.buttons);
  seen.buttons &= Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
  int revert = 0;
  XGetInputFocus(d, &seen.focus, &revert);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    // Bottom first.
    std::optional<unsigned int> target_at;
    std::optional<unsigned int> cover_at;
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == target) target_at = i;
      if (children[i] == cover) cover_at = i;
    }
    seen.cover_on_top = target_at && cover_at && *cover_at > *target_at;
    if (children != nullptr) XFree(children);
  }
  return seen;
}

// Places in the window of the program, from its top-left corner, at display
// scale 1 and with the settings a case starts from.
constexpr Point kPickWindowButton{61, 564};   // Clicker tab, "Send to", Cursor target
constexpr Point kFixedPointRadio{187, 370};   // Clicker tab, "Click position"
constexpr Point kPickLocationButton{228, 395};
constexpr Point kSettingsTab{157, 94};
constexpr Point kOtherProfileLoad{461, 493};  // Settings tab, "Profiles": "Load" of "Other", listed alone
constexpr Point kBlankOfOwnWindow{270, 615};  // below the Clicker tab's last section

// The test's windows, right of the program's (at the origin, 540 × 640): the
// target with a child, and a window that covers the target and holds the focus.
constexpr Point kTargetAt{600, 300};
constexpr int kTargetWidth = 400;
constexpr int kTargetHeight = 300;
constexpr Point kChildAt{200, 150};  // in the target
constexpr Point kCoverAt{560, 260};
// Where the pointer rests during runs: on the bare root, away from them all.
constexpr Point kRest{1200, 950};

// A pick must come 250 ms after it was armed; a frame must have drawn the
// program's answer to a click on it.
constexpr auto kArming = 400ms;
constexpr auto kFrame = 300ms;

class X11SendTo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the display";
    ASSERT_NE(client_.get(), nullptr) << "cannot open the display";
    make_target();
    cover_ = client_.top_level("cover", kCoverAt, 480, 380, "Cover", "Cover");
    // Clicks only: the hotkey's key goes to the cover, which has the focus.
    XSelectInput(client_.get(), cover_, ButtonPressMask | ButtonReleaseMask);
  }

  void TearDown() override {
    if (program_) close();
  }

  void make_target() {
    target_ = client_.top_level("target", kTargetAt, kTargetWidth, kTargetHeight, "SendTarget", "Send target");
    child_ = client_.child("child", target_, kChildAt, 120, 100);
  }

  ChosenWindow target_identity() const { return {"Send target", "SendTarget", this_program()}; }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"XDG_CONFIG_HOME", base_.path().string()}, {"TAVRIN_LOG_RENDERER", "1"}};
  }

  // The program with these settings, its window drawn and its watcher polling.
  void start(const std::string& settings) {
    fs::create_directories(base_.config_dir());
    std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc) << settings;
    program_.emplace(std::vector<std::string>{TAVRIN_EXE}, env());
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 30s)) << program_->err();
    const auto window = x_.window_of(program_->pid(), 5s);
    ASSERT_TRUE(window);
    window_ = *window;
    ASSERT_TRUE(tavrin::poll_until(
        [&] {
          XWindowAttributes attributes{};
          return XGetWindowAttributes(x_.get(), window_, &attributes) && attributes.map_state == IsViewable;
        },
        5s, 10ms));
    std::this_thread::sleep_for(300ms);  // the watcher's first polls
  }

  void close() {
    x_.close_window(window_);
    EXPECT_EQ(program_->wait_exit(15s), 0) << program_->err();
    program_.reset();
  }

  // The cover on top with the focus, the pointer at `rest`, nothing received yet.
  void into_background(Point rest) {
    XRaiseWindow(client_.get(), cover_);
    XSetInputFocus(client_.get(), cover_, RevertToParent, CurrentTime);
    XSync(client_.get(), False);
    XTestFakeMotionEvent(x_.get(), DefaultScreen(x_.get()), rest.x, rest.y, CurrentTime);
    XSync(x_.get(), False);
    const Desk now = desk(x_.get(), target_, cover_);
    ASSERT_EQ(now.pointer.x, rest.x);
    ASSERT_EQ(now.pointer.y, rest.y);
    ASSERT_EQ(now.focus, cover_);
    ASSERT_TRUE(now.cover_on_top);
    client_.clear();
  }

  // A click on the program's window, `at` from its corner.
  void click_program(Point at) {
    const Point origin = origin_of(x_.get(), window_);
    click_screen(x_.get(), {origin.x + at.x, origin.y + at.y});
    std::this_thread::sleep_for(kFrame);
  }

  std::optional<tavrin::Config> saved_config() const {
    return tavrin::read_config_file(base_.config_dir() / "config.json");
  }

  // Waits for config.json to hold the window (saved within about a second).
  void expect_saved_window(const ChosenWindow& window) {
    std::optional<tavrin::Config> saved;
    EXPECT_TRUE(tavrin::poll_until(
        [&] {
          saved = saved_config();
          return saved && saved->window == window;
        },
        5s, 50ms))
        << read_file(base_.config_dir() / "config.json");
  }

  // A press or release as the target's program must receive it: `at` in the
  // coordinates of `on`, the root position from where `on` lies now.
  std::string button_event(int type, unsigned int button, Window on, Point at, unsigned int state) const {
    const Point origin = origin_of(client_.get(), on);
    Received r{type, on, at, {origin.x + at.x, origin.y + at.y}, button, state, 0, true};
    return client_.describe(r);
  }
  // A click on the target's program: press and release.
  std::vector<std::string> click(unsigned int button, Window on, Point at) const {
    return {button_event(ButtonPress, button, on, at, 0),
            button_event(ButtonRelease, button, on, at, Button1Mask << (button - 1))};
  }
  std::vector<std::string> key_strokes(KeySym key, int times) const {
    const auto code = XKeysymToKeycode(client_.get(), key);
    std::vector<std::string> lines;
    for (int i = 0; i < times; ++i) {
      for (const int type : {KeyPress, KeyRelease}) {
        lines.push_back(client_.describe({type, target_, {}, {}, code, 0, 0, true}));
      }
    }
    return lines;
  }

  XServer x_;
  Client client_;
  TempDir base_;
  Window target_ = 0;
  Window child_ = 0;
  Window cover_ = 0;
  std::optional<Program> program_;
  Window window_ = 0;
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each run started with F6 reaches the covered target at exactly its pixel,
// with the state bits and timing of real input, and leaves the pointer, the
// focus and the stacking as they were.
TEST_F(X11SendTo, BackgroundRunsReachTheirPixelsAndLeaveTheDeskAsItWas) {
  const KeyCode e_key = XKeysymToKeycode(client_.get(), XK_e);
  ASSERT_NE(e_key, 0);
  const Point child_step{kChildAt.x + 30, kChildAt.y + 20};  // (30, 20) in the child
  // Time stamps apart from one event to another.
  struct Gap {
    std::size_t from;
    std::size_t to;
    Time at_least_ms;
    Time at_most_ms;
  };
  struct Case {
    const char* what;
    std::string settings;
    const char* status;
    std::vector<std::string> events;
    std::optional<Gap> gap;
    bool minimised = false;
  };
  const std::string fixed = R"("target": "Fixed", "fixed_x": 37, "fixed_y": 52, "ms": 50, "repeat": "Times")";
  const Case cases[] = {
      {"fixed point", "{" + fixed + R"(, "repeat_times": 2})", "Finished — 2 clicks",
       joined({click(1, target_, {37, 52}), click(1, target_, {37, 52})}), std::nullopt},
      {"sequence over the client area's corners and the child",
       R"({"target": "Sequence", "ms": 50, "repeat": "Times", "repeat_times": 3, "steps": [)" + step({0, 0}) +
           ", " + step(child_step) + ", " + step({kTargetWidth - 1, kTargetHeight - 1}) + "]}",
       "Finished — 3 clicks",
       joined({click(1, target_, {0, 0}), click(1, child_, {30, 20}),
               click(1, target_, {kTargetWidth - 1, kTargetHeight - 1})}),
       std::nullopt},
      // Within the 400 ms in which programs count a second press as a double click.
      {"double click", "{" + fixed + R"(, "repeat_times": 1, "kind": "Double"})", "Finished — 1 clicks",
       joined({click(1, target_, {37, 52}), click(1, target_, {37, 52})}), Gap{0, 2, 0, 400}},
      {"right button held 300 ms",
       R"({"target": "Fixed", "fixed_x": 120, "fixed_y": 80, "button": "Right", "hold_ms": 300,)"
       R"( "repeat": "Times", "repeat_times": 1})",
       "Finished — 1 clicks", click(3, target_, {120, 80}), Gap{0, 1, 299, 3000}},
      {"five presses of E", R"({"action": "Key", "key": "E", "ms": 50, "repeat": "Times", "repeat_times": 5})",
       "Finished — 5 presses", key_strokes(XK_e, 5), std::nullopt},
      {"minimised target", "{" + fixed + R"(, "repeat_times": 1})", "Finished — 1 clicks",
       click(1, target_, {37, 52}), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(sending_to(target_identity(), c.settings));
    if (HasFatalFailure()) return;
    if (c.minimised) client_.minimise(target_, true);
    into_background(kRest);
    if (HasFatalFailure()) return;
    const Desk before = desk(x_.get(), target_, cover_);

    x_.tap_key(XK_F6);
    EXPECT_TRUE(program_->wait_for_stderr(std::string("status: ") + c.status + "\n", 10s)) << program_->err();
    client_.wait([&](const std::vector<Received>& r) { return r.size() >= c.events.size(); }, 5s);
    client_.within(200ms);  // anything more that was sent
    EXPECT_EQ(client_.lines(), c.events);
    const std::vector<Received>& got = client_.received();
    if (c.gap && got.size() == c.events.size()) {
      const Time apart = got[c.gap->to].time - got[c.gap->from].time;
      EXPECT_GE(apart, c.gap->at_least_ms);
      EXPECT_LE(apart, c.gap->at_most_ms);
    }
    EXPECT_EQ(desk(x_.get(), target_, cover_).describe(), before.describe());
    if (c.minimised) {
      XWindowAttributes attributes{};
      ASSERT_TRUE(XGetWindowAttributes(x_.get(), target_, &attributes));
      EXPECT_EQ(attributes.map_state, IsUnmapped) << "the minimised window was shown";
      client_.minimise(target_, false);
    }
    close();
  }
}

// "Pick window", then clicks that are refused (the bare root, a dock, the
// desktop, the program's own window) with the pick staying armed, then the
// target: chosen and saved. With it chosen, "Pick location" takes a point
// inside it only, in its client coordinates.
TEST_F(X11SendTo, APickTakesTheWindowClickedAndRefusesWhatIsNoWindow) {
  client_.top_level("dock", {1100, 20}, 150, 60, "Panel", "Panel", "_NET_WM_WINDOW_TYPE_DOCK");
  client_.top_level("desktop", {1100, 100}, 150, 60, "Desktop", "Desktop", "_NET_WM_WINDOW_TYPE_DESKTOP");
  start("{}");
  if (HasFatalFailure()) return;
  // The target must show for a person to click it.
  XRaiseWindow(client_.get(), target_);
  XSync(client_.get(), False);
  const Point target_point{kTargetAt.x + 50, kTargetAt.y + 40};  // off the child

  click_program(kPickWindowButton);
  ASSERT_TRUE(program_->wait_for_stderr("status: Click the window to send to\n", 5s)) << program_->err();
  std::this_thread::sleep_for(kArming);
  const Point origin = origin_of(x_.get(), window_);
  const std::pair<Point, const char*> refused[] = {
      {{1175, 250}, "No window there — click a window"},
      {{1175, 50}, "That is the task bar — click a window"},
      {{1175, 130}, "That is the desktop — click a window"},
      {{origin.x + kBlankOfOwnWindow.x, origin.y + kBlankOfOwnWindow.y},
       "That is Tavrin's own window — click another window"},
  };
  for (const auto& [at, status] : refused) {
    SCOPED_TRACE(status);
    click_screen(x_.get(), at);
    EXPECT_TRUE(program_->wait_for_stderr(std::string("status: ") + status + "\n", 5s)) << program_->err();
  }
  const std::string label = "Send target · " + this_program();
  click_screen(x_.get(), target_point);
  EXPECT_TRUE(program_->wait_for_stderr("status: Sending to " + label + "\n", 5s)) << program_->err();
  expect_saved_window(target_identity());

  // A location inside the window chosen, in its client coordinates.
  click_program(kFixedPointRadio);
  click_program(kPickLocationButton);
  std::this_thread::sleep_for(kArming);
  click_screen(x_.get(), {1175, 250});
  EXPECT_TRUE(program_->wait_for_stderr("status: Outside " + label + " — click inside it\n", 5s))
      << program_->err();
  click_screen(x_.get(), target_point);
  EXPECT_TRUE(program_->wait_for_stderr("status: Picked 50, 40\n", 5s)) << program_->err();
  EXPECT_TRUE(tavrin::poll_until(
      [&] {
        const auto saved = saved_config();
        return saved && saved->target == tavrin::Target::Fixed && saved->fixed_x == 50 && saved->fixed_y == 40 &&
               saved->window == target_identity();
      },
      5s, 50ms))
      << read_file(base_.config_dir() / "config.json");
}

// Which window a run finds: the one with the title among those of its program
// and class, else the only one of them; none is an error, and then nothing is
// clicked anywhere, though the pointer rests on the cover, where a run on the
// screen would click. A Cursor run clicks the place of the window that lies
// under the pointer.
TEST_F(X11SendTo, ARunFindsItsWindowByTitleProgramAndClassOrSaysItIsNotFound) {
  const Point pointer_in_target{150, 100};
  const Point rest{kTargetAt.x + pointer_in_target.x, kTargetAt.y + pointer_in_target.y};
  const Point second_at{640, 340};
  const std::string program = this_program();
  struct Case {
    const char* what;
    ChosenWindow window;
    bool second;          // a second window of the target's program and class, "Second target"
    const char* reached;  // "target", "second" or none
  };
  const Case cases[] = {
      {"retitled, the only one of its class", {"Old title", "SendTarget", program}, false, "target"},
      {"the title picks among two", {"Second target", "SendTarget", program}, true, "second"},
      {"no title matches among two", {"Old title", "SendTarget", program}, true, nullptr},
      {"another class", {"Send target", "OtherClass", program}, false, nullptr},
      {"another program", {"Send target", "SendTarget", "xterm"}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window second = 0;
    if (c.second) second = client_.top_level("second", second_at, 300, 200, "SendTarget", "Second target");
    start(sending_to(c.window, R"({"repeat": "Times", "repeat_times": 1})"));
    if (HasFatalFailure()) return;
    into_background(rest);
    if (HasFatalFailure()) return;
    const Desk before = desk(x_.get(), target_, cover_);

    x_.tap_key(XK_F6);
    if (c.reached != nullptr) {
      EXPECT_TRUE(program_->wait_for_stderr("status: Finished — 1 clicks\n", 10s)) << program_->err();
      client_.wait([](const std::vector<Received>& r) { return r.size() >= 2; }, 5s);
      client_.within(200ms);
      const bool to_target = std::string(c.reached) == "target";
      const Window on = to_target ? target_ : second;
      const Point at = to_target ? pointer_in_target : Point{rest.x - second_at.x, rest.y - second_at.y};
      EXPECT_EQ(client_.lines(), click(1, on, at));
    } else {
      EXPECT_TRUE(program_->wait_for_stderr("status: Window not found: " + c.window.title + "\n", 10s))
          << program_->err();
      EXPECT_EQ(client_.within(500ms).size(), 0U) << ::testing::PrintToString(client_.lines());
      EXPECT_EQ(program_->err().find("status: Running"), std::string::npos) << program_->err();
    }
    EXPECT_EQ(desk(x_.get(), target_, cover_).describe(), before.describe());
    close();
    if (second != 0) client_.destroy(second);
  }
}

// The window destroyed during a run, between two clicks, in the middle of a
// held one or of a long interval: the run ends at once with its own status, and nothing goes
// anywhere else afterwards.
TEST_F(X11SendTo, AWindowClosedDuringARunEndsIt) {
  const std::pair<const char*, std::string> cases[] = {
      {"between clicks", R"({"target": "Fixed", "fixed_x": 37, "fixed_y": 52, "ms": 100})"},
      {"during a held click", R"({"target": "Fixed", "fixed_x": 37, "fixed_y": 52, "hold_ms": 60000})"},
      {"during a minute's interval", R"({"target": "Fixed", "fixed_x": 37, "fixed_y": 52, "mins": 1, "ms": 0})"},
  };
  for (const auto& [what, settings] : cases) {
    SCOPED_TRACE(what);
    start(sending_to(target_identity(), settings));
    if (HasFatalFailure()) return;
    into_background(kRest);
    if (HasFatalFailure()) return;

    x_.tap_key(XK_F6);
    ASSERT_TRUE(client_.wait([&](const std::vector<Received>&) { return client_.presses_on(target_) >= 1; }, 10s))
        << "no click reached the window: " << program_->err();
    client_.destroy(target_);
    const auto closed = Clock::now();
    EXPECT_TRUE(program_->wait_for_stderr("status: Window closed — ", 5s)) << program_->err();
    EXPECT_LT(Clock::now() - closed, 5s);
    client_.clear();
    EXPECT_EQ(client_.within(500ms).size(), 0U) << ::testing::PrintToString(client_.lines());
    EXPECT_EQ(desk(x_.get(), 0, cover_).buttons, 0U) << "a button was left down";
    close();
    make_target();
  }
}

// A profile that carries its window, loaded in the Settings tab: the next run
// goes to that window, and config.json keeps it.
TEST_F(X11SendTo, AProfileLoadedWithItsWindowSendsTheRunThere) {
  const fs::path profiles = base_.config_dir() / "profiles";
  fs::create_directories(profiles);
  std::ofstream(profiles / "Other.json", std::ios::binary)
      << sending_to(target_identity(), R"({"target": "Fixed", "fixed_x": 37, "fixed_y": 52, "ms": 50,)"
                                       R"( "repeat": "Times", "repeat_times": 2})");
  start("{}");
  if (HasFatalFailure()) return;
  click_program(kSettingsTab);
  click_program(kOtherProfileLoad);
  ASSERT_TRUE(program_->wait_for_stderr("status: Loaded profile \"Other\"\n", 5s)) << program_->err();
  into_background(kRest);
  if (HasFatalFailure()) return;
  const Desk before = desk(x_.get(), target_, cover_);

  x_.tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("status: Finished — 2 clicks\n", 10s)) << program_->err();
  client_.wait([](const std::vector<Received>& r) { return r.size() >= 4; }, 5s);
  client_.within(200ms);
  EXPECT_EQ(client_.lines(), joined({click(1, target_, {37, 52}), click(1, target_, {37, 52})}));
  EXPECT_EQ(desk(x_.get(), target_, cover_).describe(), before.describe());
  expect_saved_window(target_identity());
}

// A real program: five presses of E sent to a covered xterm (which takes sent
// events only when allowSendEvents is set) are typed into it.
TEST_F(X11SendTo, KeysSentToACoveredXtermAreTypedIntoIt) {
  if (!on_path("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh --test installs it)";
  const fs::path typed = base_.path() / "typed.txt";
  const std::string title = "Tavrin typing";
  // Without canonical input, cat takes each character as it comes, not a line.
  Program xterm({"xterm", "-xrm", "XTerm*allowSendEvents: true", "-T", title, "-geometry", "40x10+620+320", "-e",
                 "sh", "-c", R"(stty -icanon; exec cat > "$1")", "sh", typed.string()},
                {});
  ASSERT_TRUE(tavrin::poll_until([&] { return fs::exists(typed); }, 20s, 20ms)) << xterm.err();
  const auto terminal = x_.window_named(title, 5s);
  ASSERT_TRUE(terminal);

  start(sending_to({title, "XTerm", "xterm"},
                   R"({"action": "Key", "key": "E", "ms": 50, "repeat": "Times", "repeat_times": 5})"));
  if (HasFatalFailure()) return;
  into_background(kRest);
  if (HasFatalFailure()) return;
  const Desk before = desk(x_.get(), *terminal, cover_);

  x_.tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("status: Finished — 5 presses\n", 10s)) << program_->err();
  EXPECT_TRUE(tavrin::poll_until([&] { return read_file(typed) == "eeeee"; }, 5s, 20ms)) << read_file(typed);
  EXPECT_EQ(desk(x_.get(), *terminal, cover_).describe(), before.describe());
  close();
  kill(xterm.pid(), SIGTERM);
  xterm.wait_exit(10s);
}

}  // namespace
