// Sequences whose steps click, press a key or turn the wheel, and the wheel as
// the main action, through the real program: on the screen, recorded from a
// person's clicks and keys and played back, and sent to a covered window in
// the background. Windows of the test's own see the buttons and keys that
// arrive, each with the time it came; the person's keys and clicks go in
// through XTest.
#include "ui/e2e_person.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>

#include "settings/config.h"
#include "settings/config_json.h"
#include "settings/store.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// A top-level window of the test's own, as a program makes one: the identity
// that a run sent to a window finds it by.
struct Spot {
  std::string name;  // for the failure messages
  Area area;
  std::string class_name;
};

// A button or key press that one of the test's windows received.
struct Arrival {
  std::size_t window;  // index into the spots given
  int type;            // ButtonPress or KeyPress
  unsigned int button;
  KeySym key;     // the unshifted keysym of a KeyPress
  Point at;       // in the window
  Point on_root;  // where the pointer was
  bool sent;      // send_event: from a client, not from the devices
  Clock::time_point when;
};

// The test's windows, mapped from the first spot up (a later one lies over an
// earlier one), away from the program's (at the origin, 540 × 640). A thread
// of its own reads them on a connection of its own, so that each press is
// stamped as it arrives, whatever the test does meanwhile. Every window
// belongs to this test's process (_NET_WM_PID).
class Receiver {
 public:
  explicit Receiver(std::vector<Spot> spots) : d_(XOpenDisplay(nullptr)), spots_(std::move(spots)) {
    if (d_ == nullptr) return;
    for (const Spot& spot : spots_) windows_.push_back(top_level(spot));
    for (std::size_t mapped = 0; mapped < windows_.size();) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MapNotify) ++mapped;
    }
    XSync(d_, False);
    reader_ = std::thread([this] { read(); });
  }
  ~Receiver() {
    if (d_ == nullptr) return;
    stop_.store(true);
    reader_.join();
    for (const Window window : windows_) XDestroyWindow(d_, window);
    XCloseDisplay(d_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool open() const { return d_ != nullptr; }
  Window window(std::size_t index) const { return windows_.at(index); }

  // What arrived since `since`, in the order the server delivered it.
  std::vector<Arrival> arrivals(Clock::time_point since = {}) const {
    const std::lock_guard lock(mutex_);
    std::vector<Arrival> found;
    std::copy_if(arrivals_.begin(), arrivals_.end(), std::back_inserter(found),
                 [&](const Arrival& a) { return a.when >= since; });
    return found;
  }

  std::size_t count(const std::function<bool(const Arrival&)>& match, Clock::time_point since = {}) const {
    const auto all = arrivals(since);
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), match));
  }

  bool wait_count(const std::function<bool(const Arrival&)>& match, std::size_t n, std::chrono::milliseconds timeout,
                  Clock::time_point since = {}) const {
    return tavrin::poll_until([&] { return count(match, since) >= n; }, timeout, 5ms);
  }

  // Waits until nothing has arrived for `quiet`: a run that has ended has
  // delivered all it sent.
  void wait_quiet(std::chrono::milliseconds quiet) const {
    tavrin::poll_until(
        [&] {
          const std::lock_guard lock(mutex_);
          return arrivals_.empty() || Clock::now() - arrivals_.back().when >= quiet;
        },
        10s, 10ms);
  }

  // One line per arrival, for comparing and for the failure messages; the
  // pointer's place is left out of presses, where it is the press's own.
  std::string describe(const Arrival& a) const {
    std::ostringstream line;
    if (a.type == ButtonPress) {
      line << "button " << a.button << " on " << spots_.at(a.window).name << " at " << a.at.x << "," << a.at.y;
    } else {
      const char* name = XKeysymToString(a.key);
      line << "key " << (name != nullptr ? name : "?") << " on " << spots_.at(a.window).name << ", pointer at "
           << a.on_root.x << "," << a.on_root.y;
    }
    line << (a.sent ? " (sent)" : "");
    return line.str();
  }
  std::vector<std::string> lines(const std::vector<Arrival>& all) const {
    std::vector<std::string> out;
    for (const Arrival& a : all) out.push_back(describe(a));
    return out;
  }

 private:
  Window top_level(const Spot& spot) {
    const Window window =
        XCreateSimpleWindow(d_, DefaultRootWindow(d_), spot.area.at.x, spot.area.at.y,
                            static_cast<unsigned>(spot.area.width), static_cast<unsigned>(spot.area.height), 0, 0,
                            0x303030);
    XClassHint hint{};
    std::string instance = "tavrin-test";
    std::string klass = spot.class_name;
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(d_, window, &hint);
    XStoreName(d_, window, spot.name.c_str());
    XChangeProperty(d_, window, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(spot.name.data()),
                    static_cast<int>(spot.name.size()));
    const long pid = ::getpid();
    XChangeProperty(d_, window, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(d_, window, ButtonPressMask | KeyPressMask | StructureNotifyMask);
    XMapRaised(d_, window);
    return window;
  }

  void read() {
    while (!stop_.load()) {
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, 5);
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != ButtonPress && e.type != KeyPress) continue;
        const auto at = std::find(windows_.begin(), windows_.end(), e.xany.window);
        if (at == windows_.end()) continue;
        Arrival arrival{static_cast<std::size_t>(at - windows_.begin()), e.type, 0, NoSymbol, {}, {},
                        e.xany.send_event != 0, Clock::now()};
        if (e.type == ButtonPress) {
          arrival.button = e.xbutton.button;
          arrival.at = {e.xbutton.x, e.xbutton.y};
          arrival.on_root = {e.xbutton.x_root, e.xbutton.y_root};
        } else {
          arrival.key = XLookupKeysym(&e.xkey, 0);
          arrival.at = {e.xkey.x, e.xkey.y};
          arrival.on_root = {e.xkey.x_root, e.xkey.y_root};
        }
        const std::lock_guard lock(mutex_);
        arrivals_.push_back(arrival);
      }
    }
  }

  ::Display* d_;
  std::vector<Spot> spots_;
  std::vector<Window> windows_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

Point pointer_of(::Display* d) {
  Window root = 0;
  Window child = 0;
  Point at{0, 0};
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &at.x, &at.y, &x, &y, &mask);
  return at;
}

Window focus_of(::Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

tavrin::Step click_step(Point at, std::uint64_t delay_ms) {
  return {at.x, at.y, tavrin::MouseButton::Left, tavrin::ClickKind::Single, delay_ms};
}
tavrin::Step key_step(const char* key, std::uint64_t delay_ms) {
  tavrin::Step step{0, 0, tavrin::MouseButton::Left, tavrin::ClickKind::Single, delay_ms};
  step.action = tavrin::Action::Key;
  step.key = key;
  return step;
}
tavrin::Step scroll_step(Point at, std::int32_t notches, std::uint64_t delay_ms) {
  tavrin::Step step{at.x, at.y, tavrin::MouseButton::Left, tavrin::ClickKind::Single, delay_ms};
  step.action = tavrin::Action::Scroll;
  step.notches = notches;
  return step;
}

// The run's own keys and buttons, without the hotkeys' presses that reach the
// window with the focus.
std::vector<Arrival> without_hotkeys(std::vector<Arrival> all) {
  std::erase_if(all, [](const Arrival& a) {
    return a.type == KeyPress && (a.key == XK_F6 || a.key == XK_F8);
  });
  return all;
}

class X11Steps : public ProgramTest {
 protected:
  // The keyboard's focus on a window of the test's, as a window manager gives
  // it when the user clicks into a program; none runs here.
  void give_focus(Window window) {
    XSetInputFocus(x_.get(), window, RevertToParent, CurrentTime);
    XSync(x_.get(), False);
    ASSERT_EQ(focus_of(x_.get()), window);
  }
};

constexpr Area kClickArea{{600, 100}, 240, 200};
constexpr Area kScrollArea{{900, 100}, 240, 200};
constexpr Area kKeysArea{{600, 400}, 240, 160};
// On the bare root, away from every window.
constexpr Point kRest{1200, 950};

bool is_key(const Arrival& a, KeySym key) { return a.type == KeyPress && a.key == key; }
bool is_button(const Arrival& a, unsigned int button) { return a.type == ButtonPress && a.button == button; }

// A sequence of a click, a key and three notches down, each step 200 ms
// before the next, run until F6 stops it: each arrives as it should (the
// click at its point, the key as its letter where the focus is with the
// pointer left where the click put it, the wheel as one button-5 press per
// notch at the step's point), in the order of the steps and their delays, and
// the final status counts every step done, whatever its kind.
TEST_F(X11Steps, AMixedSequenceClicksTypesAndScrollsInOrder) {
  Receiver receiver({{"click", kClickArea, "Steps"}, {"scroll", kScrollArea, "Steps"}, {"keys", kKeysArea, "Steps"}});
  ASSERT_TRUE(receiver.open());
  const Point click_at = kClickArea.plus({30, 40});
  const Point scroll_at = kScrollArea.plus({150, 120});
  constexpr std::uint64_t kDelayMs = 200;
  constexpr int kNotches = -3;
  tavrin::Config config;
  config.target = tavrin::Target::Sequence;
  config.steps = {click_step(click_at, kDelayMs), key_step("A", kDelayMs), scroll_step(scroll_at, kNotches, kDelayMs)};
  seed(config);
  Fingers fingers(x_.get());
  fingers.move_to(kRest);
  start();
  if (HasFatalFailure()) return;
  give_focus(receiver.window(2));
  if (HasFatalFailure()) return;

  fingers.tap_key(XK_F6);
  ASSERT_TRUE(receiver.wait_count([](const Arrival& a) { return is_button(a, 5); }, 6, 10s))
      << "two passes did not come: " << ::testing::PrintToString(receiver.lines(receiver.arrivals()))
      << program_->err();
  fingers.tap_key(XK_F6);
  const auto ended = wait_for_end("Stopped", 5s);
  ASSERT_TRUE(ended) << program_->err();
  receiver.wait_quiet(500ms);
  EXPECT_EQ(ended->noun, "actions");
  EXPECT_GE(ended->count, 6U);

  // Each step as it must arrive, as many steps as the status counted.
  const auto notches = static_cast<std::size_t>(-kNotches);
  const std::vector<std::string> step_lines[] = {
      {receiver.describe({0, ButtonPress, 1, NoSymbol, {30, 40}, click_at, false, {}})},
      {receiver.describe({2, KeyPress, 0, XK_a, {}, click_at, false, {}})},
      std::vector<std::string>(notches,
                               receiver.describe({1, ButtonPress, 5, NoSymbol, {150, 120}, scroll_at, false, {}})),
  };
  std::vector<std::string> expected;
  std::vector<std::size_t> step_starts;  // index of each step's first arrival
  for (std::uint64_t i = 0; i < ended->count; ++i) {
    step_starts.push_back(expected.size());
    const auto& lines = step_lines[i % 3];
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  const std::vector<Arrival> got = without_hotkeys(receiver.arrivals());
  ASSERT_EQ(receiver.lines(got), expected);

  // Each step comes its delay after the one before; a scroll step's notches
  // come together.
  std::cout << "arrivals after the step before (ms):";
  for (std::size_t i = 1; i < step_starts.size(); ++i) {
    const auto apart = got[step_starts[i]].when - got[step_starts[i - 1]].when;
    std::cout << " " << std::fixed << std::setprecision(1) << in_ms(apart);
    EXPECT_GE(apart, std::chrono::milliseconds(kDelayMs) - 50ms) << "step " << i;
    EXPECT_LE(apart, std::chrono::milliseconds(kDelayMs) + 400ms) << "step " << i;
    if (i % 3 == 2) {
      EXPECT_LE(got[step_starts[i] + notches - 1].when - got[step_starts[i]].when, 100ms) << "step " << i;
    }
  }
  std::cout << "\n";
  EXPECT_EQ(focus_of(x_.get()), receiver.window(2));
  close();
}

// The Scroll main action at a fixed point: each tick turns the wheel its
// notches there, one press of button 4 (up) or 5 (down) per notch, and the
// final status counts the ticks as scrolls.
TEST_F(X11Steps, TheScrollActionTurnsTheWheelItsNotchesEachTickAtAFixedPoint) {
  struct Case {
    std::int32_t notches;
    unsigned int button;
    unsigned int other;
  };
  for (const Case& c : {Case{-3, 5, 4}, Case{2, 4, 5}}) {
    SCOPED_TRACE("notches " + std::to_string(c.notches));
    Receiver receiver({{"scroll", kScrollArea, "Steps"}});
    ASSERT_TRUE(receiver.open());
    const Point at = kScrollArea.plus({50, 60});
    tavrin::Config config;
    config.action = tavrin::Action::Scroll;
    config.notches = c.notches;
    config.target = tavrin::Target::Fixed;
    config.fixed_x = at.x;
    config.fixed_y = at.y;
    config.ms = 300;
    seed(config);
    Fingers fingers(x_.get());
    fingers.move_to(kRest);
    start();
    if (HasFatalFailure()) return;

    const auto per_tick = static_cast<std::size_t>(std::abs(c.notches));
    fingers.tap_key(XK_F6);
    ASSERT_TRUE(receiver.wait_count([&](const Arrival& a) { return is_button(a, c.button); }, 3 * per_tick, 10s))
        << ::testing::PrintToString(receiver.lines(receiver.arrivals())) << program_->err();
    fingers.tap_key(XK_F6);
    const auto ended = wait_for_end("Stopped", 5s);
    ASSERT_TRUE(ended) << program_->err();
    receiver.wait_quiet(500ms);
    EXPECT_EQ(ended->noun, "scrolls");

    const std::vector<Arrival> got = without_hotkeys(receiver.arrivals());
    const std::vector<std::string> expected(ended->count * per_tick,
                                            receiver.describe({0, ButtonPress, c.button, NoSymbol, {50, 60}, at,
                                                               false, {}}));
    ASSERT_EQ(receiver.lines(got), expected) << "button " << c.other << " is the other way";
    for (std::size_t tick = 0; tick < ended->count; ++tick) {
      const Clock::time_point first = got[tick * per_tick].when;
      EXPECT_LE(got[tick * per_tick + per_tick - 1].when - first, 100ms) << "tick " << tick;
      if (tick > 0) {
        EXPECT_GE(first - got[tick * per_tick - 1].when, 150ms) << "tick " << tick;
      }
    }
    close();
  }
}

// "Record keys too": a click and the keys A, B and Enter, typed with known
// gaps (a Shift alone between them is left out), become four steps with those
// gaps as their delays, within a poll or two. Played back with F6, the same
// click and keys arrive in the same order, as far apart as recorded.
TEST_F(X11Steps, ARecordingKeepsTheKeysAndPlaysThemBackInTime) {
  Receiver receiver({{"click", kClickArea, "Steps"}, {"keys", kKeysArea, "Steps"}});
  ASSERT_TRUE(receiver.open());
  const Point click_at = kClickArea.plus({70, 50});
  tavrin::Config config;
  config.record_keys = true;
  // What the last step waits before the sequence starts again: long enough
  // for F6 to stop the run after one pass.
  config.ms = 5000;
  seed(config);
  Fingers fingers(x_.get());
  fingers.move_to(kRest);
  start();
  if (HasFatalFailure()) return;
  give_focus(receiver.window(1));
  if (HasFatalFailure()) return;

  fingers.tap_key(XK_F8);
  ASSERT_TRUE(status_shows("Recording clicks… press the record hotkey to finish", 3s)) << program_->err();
  std::this_thread::sleep_for(200ms);
  constexpr auto kGap = 300ms;
  std::vector<Clock::time_point> made;  // when each step went out
  made.push_back(Clock::now());
  fingers.click_at(1, click_at);
  const KeySym typed[] = {XK_a, XK_b, XK_Return};
  for (const KeySym key : typed) {
    std::this_thread::sleep_until(made.back() + kGap);
    made.push_back(Clock::now());
    fingers.tap_key(key);
    if (key == XK_a) {
      std::this_thread::sleep_for(60ms);
      fingers.tap_key(XK_Shift_L);
    }
  }
  std::this_thread::sleep_until(made.back() + kGap);
  fingers.tap_key(XK_F8);
  ASSERT_TRUE(status_shows("Recorded 4 steps", 3s)) << program_->err();

  std::optional<tavrin::Config> saved;
  ASSERT_TRUE(tavrin::poll_until(
      [&] {
        saved = saved_config();
        return saved && saved->steps.size() == 4;
      },
      5s, 50ms))
      << read_file(base_.config_dir() / "config.json");
  EXPECT_EQ(saved->target, tavrin::Target::Sequence);
  const auto& steps = saved->steps;
  EXPECT_EQ(steps[0], click_step(click_at, steps[0].delay_ms));
  EXPECT_EQ(steps[1], key_step("A", steps[1].delay_ms));
  EXPECT_EQ(steps[2], key_step("B", steps[2].delay_ms));
  EXPECT_EQ(steps[3], key_step("Enter", 0)) << "the last step waits the main interval";
  std::cout << "recorded delays (ms), made:";
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const double gap = in_ms(made[i + 1] - made[i]);
    std::cout << " " << steps[i].delay_ms << " (" << std::fixed << std::setprecision(1) << gap << ")";
    EXPECT_NEAR(static_cast<double>(steps[i].delay_ms), gap, 20.0) << "step " << i;
  }
  std::cout << "\n";

  const auto since = Clock::now();
  fingers.tap_key(XK_F6);
  ASSERT_TRUE(receiver.wait_count([](const Arrival& a) { return is_key(a, XK_Return); }, 1, 10s, since))
      << ::testing::PrintToString(receiver.lines(receiver.arrivals(since))) << program_->err();
  fingers.tap_key(XK_F6);
  const auto ended = wait_for_end("Stopped", 5s);
  ASSERT_TRUE(ended) << program_->err();
  receiver.wait_quiet(500ms);
  EXPECT_EQ(ended->count, 4U);
  EXPECT_EQ(ended->noun, "actions");

  const std::vector<Arrival> got = without_hotkeys(receiver.arrivals(since));
  EXPECT_EQ(receiver.lines(got),
            (std::vector<std::string>{receiver.describe({0, ButtonPress, 1, NoSymbol, {70, 50}, click_at, false, {}}),
                                      receiver.describe({1, KeyPress, 0, XK_a, {}, click_at, false, {}}),
                                      receiver.describe({1, KeyPress, 0, XK_b, {}, click_at, false, {}}),
                                      receiver.describe({1, KeyPress, 0, XK_Return, {}, click_at, false, {}})}));
  if (got.size() == 4) {
    std::cout << "played delays (ms), recorded:";
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
      const double apart = in_ms(got[i + 1].when - got[i].when);
      std::cout << " " << std::fixed << std::setprecision(1) << apart << " (" << steps[i].delay_ms << ")";
      EXPECT_NEAR(apart, static_cast<double>(steps[i].delay_ms), 40.0) << "step " << i;
    }
    std::cout << "\n";
  }
  close();
}

// The same kinds of step sent to a covered window in the background: the
// click and the wheel at their points in its client coordinates, the key to
// it although another window has the focus, in the order of the steps; the
// pointer and the focus stay where the user left them.
TEST_F(X11Steps, AMixedSequenceSentToACoveredWindowArrivesThere) {
  const Area target{{650, 300}, 400, 300};
  const Area cover{{620, 270}, 480, 380};
  Receiver receiver({{"Steps target", target, "StepsTarget"}, {"cover", cover, "Cover"}});
  ASSERT_TRUE(receiver.open());
  const Point click_at{40, 30};
  const Point scroll_at{300, 200};
  tavrin::Config config;
  config.target = tavrin::Target::Sequence;
  config.steps = {click_step(click_at, 150), key_step("A", 150), scroll_step(scroll_at, 2, 150)};
  config.repeat = tavrin::RepeatMode::Times;
  config.repeat_times = 3;
  config.window = tavrin::ChosenWindow{"Steps target", "StepsTarget",
                                       fs::read_symlink("/proc/self/exe").filename().string()};
  seed(config);
  Fingers fingers(x_.get());
  fingers.move_to(kRest);
  start();
  if (HasFatalFailure()) return;
  give_focus(receiver.window(1));
  if (HasFatalFailure()) return;
  ASSERT_EQ(pointer_of(x_.get()), kRest);

  const auto since = Clock::now();
  fingers.tap_key(XK_F6);
  EXPECT_TRUE(status_shows(std::string("Finished ") + kDash + " 3 actions", 10s)) << program_->err();
  receiver.wait_count([](const Arrival& a) { return is_button(a, 4); }, 2, 5s, since);
  receiver.wait_quiet(300ms);
  // A sent event tells where the pointer is in its own terms: at the step's
  // point, as a real one would.
  const auto on_root = [&](Point p) { return target.plus(p); };
  const std::vector<Arrival> got = without_hotkeys(receiver.arrivals(since));
  EXPECT_EQ(receiver.lines(got),
            (std::vector<std::string>{
                receiver.describe({0, ButtonPress, 1, NoSymbol, click_at, on_root(click_at), true, {}}),
                receiver.describe({0, KeyPress, 0, XK_a, {}, on_root(click_at), true, {}}),
                receiver.describe({0, ButtonPress, 4, NoSymbol, scroll_at, on_root(scroll_at), true, {}}),
                receiver.describe({0, ButtonPress, 4, NoSymbol, scroll_at, on_root(scroll_at), true, {}}),
            }));
  if (got.size() == 4) {
    EXPECT_GE(got[1].when - got[0].when, 100ms);
    EXPECT_GE(got[2].when - got[1].when, 100ms);
  }
  EXPECT_EQ(pointer_of(x_.get()), kRest) << "the pointer moved";
  EXPECT_EQ(focus_of(x_.get()), receiver.window(1)) << "the focus moved";
  close();
}

}  // namespace
