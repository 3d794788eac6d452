// How a run of the real program starts and stops: mouse buttons as hotkeys,
// hold to click, the profiles' hotkeys, "Stop when I move the mouse", and a
// hotkey set by pressing it in the window. The user's keys and buttons go in
// through XTest; the run's clicks are seen by windows of the test's own.
//
// TAVRIN_MOVE_RUN_SECONDS sets the length of the run at 1 ms over far-apart
// steps with "Stop when I move the mouse" (move_run_length).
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

// Windows of the test's own, at the areas given (away from the program's, at
// the origin, 540 × 640), that record every button press they receive with
// the time it came. A thread of its own reads them on a connection of its own,
// so that a click is stamped as it arrives, whatever the test does meanwhile.
class Receiver {
 public:
  struct Press {
    std::size_t window;  // index into the areas given
    unsigned int button;
    Clock::time_point when;
  };

  explicit Receiver(const std::vector<Area>& areas) : d_(XOpenDisplay(nullptr)) {
    if (d_ == nullptr) return;
    for (const Area& area : areas) {
      windows_.push_back(override_window(d_, area.at.x, area.at.y, static_cast<unsigned>(area.width), ButtonPressMask));
      XResizeWindow(d_, windows_.back(), static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
    }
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

  std::vector<Press> presses(std::size_t window, unsigned int button, Clock::time_point since = {}) const {
    const std::lock_guard lock(mutex_);
    std::vector<Press> found;
    for (const Press& press : presses_) {
      if (matches(press, window, button, since)) found.push_back(press);
    }
    return found;
  }
  std::size_t count(std::size_t window, unsigned int button, Clock::time_point since = {}) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(presses_.begin(), presses_.end(), [&](const Press& press) {
      return matches(press, window, button, since);
    }));
  }
  // Waits until `window` has received at least `n` presses of `button` since `since`.
  bool wait_count(std::size_t window, unsigned int button, std::size_t n, std::chrono::milliseconds timeout,
                  Clock::time_point since = {}) const {
    return tavrin::poll_until([&] { return count(window, button, since) >= n; }, timeout, 5ms);
  }
  // Waits until no press of `button` has come to `window` for `quiet`: the
  // clicks of a run that has ended have all arrived.
  void wait_quiet(std::size_t window, unsigned int button, std::chrono::milliseconds quiet) const {
    tavrin::poll_until(
        [&] {
          const std::lock_guard lock(mutex_);
          const auto last = std::find_if(presses_.rbegin(), presses_.rend(),
                                         [&](const Press& press) { return matches(press, window, button, {}); });
          return last == presses_.rend() || Clock::now() - last->when >= quiet;
        },
        10s, 10ms);
  }

 private:
  static bool matches(const Press& press, std::size_t window, unsigned int button, Clock::time_point since) {
    return press.window == window && press.button == button && press.when >= since;
  }

  void read() {
    while (!stop_.load()) {
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, 5);
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != ButtonPress) continue;
        const auto at = std::find(windows_.begin(), windows_.end(), e.xbutton.window);
        if (at == windows_.end()) continue;
        const std::lock_guard lock(mutex_);
        presses_.push_back({static_cast<std::size_t>(at - windows_.begin()), e.xbutton.button, Clock::now()});
      }
    }
  }

  ::Display* d_;
  std::vector<Window> windows_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Press> presses_;
};

tavrin::Hotkey hotkey(const char* key) { return tavrin::Hotkey{false, false, false, key}; }

class X11Hotkeys : public ProgramTest {
 protected:
  // A profile file, as the program saves it.
  void save_profile(const std::string& name, const tavrin::Config& config) {
    fs::create_directories(base_.config_dir() / "profiles");
    ASSERT_EQ(tavrin::save_profile(base_.config_dir() / "profiles", name, config), tavrin::SaveProfileResult::Saved);
  }

  // Waits until the program has shown these statuses in this order (others
  // may come between them).
  bool statuses_in_order(const std::vector<std::string>& texts, std::chrono::milliseconds timeout) {
    return tavrin::poll_until(
        [&] {
          program_->drain(0ms);
          const auto all = statuses(*program_);
          auto at = all.begin();
          for (const std::string& text : texts) {
            at = std::find(at, all.end(), text);
            if (at == all.end()) return false;
            ++at;
          }
          return true;
        },
        timeout, 5ms);
  }

  // A person's left click on the program's window, at a point from its
  // top-left corner.
  void click_program(Point at) {
    Window child = 0;
    int left = 0;
    int top = 0;
    XTranslateCoordinates(x_.get(), window_, DefaultRootWindow(x_.get()), 0, 0, &left, &top, &child);
    Fingers fingers(x_.get());
    fingers.move_to({left + at.x, top + at.y});
    std::this_thread::sleep_for(60ms);
    fingers.tap_button(1);
    std::this_thread::sleep_for(300ms);  // a frame has drawn the answer
  }
};

// Where the test's click target lies, and the pointer rests during runs at the
// cursor.
constexpr Area kTarget{{760, 200}, 240, 240};
// Another window, below it: where the user presses a hotkey on the mouse.
constexpr Area kElsewhere{{760, 600}, 240, 240};

// A side button as the start/stop hotkey: a press starts a run whose clicks
// reach another client, the next press stops it, and the final count is what
// that client received. The presses of the side button still reach the window
// under the pointer.
TEST_F(X11Hotkeys, ASideButtonStartsAndStopsARun) {
  struct Case {
    const char* key;
    unsigned int button;
    const char* label;
  };
  for (const Case& c : {Case{"Mouse4", 8, "Mouse 4"}, Case{"Mouse5", 9, "Mouse 5"}}) {
    SCOPED_TRACE(c.key);
    tavrin::Config config;
    config.hotkey_toggle = hotkey(c.key);
    seed(config);
    Receiver receiver({kTarget});
    ASSERT_TRUE(receiver.open());
    Fingers fingers(x_.get());
    fingers.move_to(kTarget.middle());
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(status_shows(std::string("Ready ") + kDash + " press " + c.label + " to start/stop", 1s))
        << program_->err();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(receiver.count(0, 1), 0U) << "clicks before the hotkey";

    fingers.tap_button(c.button);
    EXPECT_TRUE(receiver.wait_count(0, 1, 5, 5s)) << "the press started no run: " << program_->err();
    fingers.tap_button(c.button);
    const auto counted = wait_for_end("Stopped", 5s);
    ASSERT_TRUE(counted) << program_->err();
    receiver.wait_quiet(0, 1, 300ms);
    EXPECT_EQ(receiver.count(0, 1), counted->count);
    EXPECT_EQ(receiver.count(0, c.button), 2U) << "the hotkey's presses did not reach the window under the pointer";
    close();
  }
}

// The middle button as the hotkey of a run that middle-clicks a fixed point:
// the run's own clicks do not stop it, a press by the user elsewhere does, and
// that press still reaches the window where it was made.
TEST_F(X11Hotkeys, AMiddleButtonHotkeyIsNotStoppedByTheRunsOwnMiddleClicks) {
  tavrin::Config config;
  config.hotkey_toggle = hotkey("MouseMiddle");
  config.button = tavrin::MouseButton::Middle;
  config.target = tavrin::Target::Fixed;
  config.fixed_x = kTarget.middle().x;
  config.fixed_y = kTarget.middle().y;
  config.ms = 250;
  seed(config);
  Receiver receiver({kTarget, kElsewhere});
  ASSERT_TRUE(receiver.open());
  Fingers fingers(x_.get());
  start();
  if (HasFatalFailure()) return;

  fingers.click_at(2, kElsewhere.middle());
  ASSERT_TRUE(receiver.wait_count(0, 2, 1, 5s)) << "the press started no run: " << program_->err();
  EXPECT_FALSE(program_->wait_for_stderr(std::string("status: Stopped"), 3s))
      << "the run stopped itself: " << program_->err();
  const std::size_t during = receiver.count(0, 2);
  EXPECT_GE(during, 8U) << "the run clicked too little";

  // A finger's press, held longer than the run's own instant clicks, right
  // after one of them: the run's next click comes 250 ms later, and its
  // release would let go of the button the finger holds (both are the same
  // XTEST device here).
  ASSERT_TRUE(receiver.wait_count(0, 2, receiver.count(0, 2) + 1, 2s));
  fingers.press_at(2, kElsewhere.middle(), 80ms);
  const auto counted = wait_for_end("Stopped", 5s);
  ASSERT_TRUE(counted) << "the user's press did not stop the run: " << program_->err();
  receiver.wait_quiet(0, 2, 300ms);
  EXPECT_EQ(receiver.count(0, 2), counted->count);
  EXPECT_EQ(receiver.count(1, 2), 2U) << "the user's presses did not reach the window under the pointer";
  close();
}

// Hold to click: clicks come while F6 is held, at once whatever the start
// delay, and stop as it goes up. A run whose key action is F6 itself cannot be
// held: it is refused and does not start.
TEST_F(X11Hotkeys, HoldToClickRunsWhileTheHotkeyIsDown) {
  tavrin::Config config;
  config.hotkey_mode = tavrin::HotkeyMode::Hold;
  config.ms = 20;
  config.start_delay_s = 5;
  seed(config);
  Receiver receiver({kTarget});
  ASSERT_TRUE(receiver.open());
  Fingers fingers(x_.get());
  fingers.move_to(kTarget.middle());
  start();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(status_shows(std::string("Ready ") + kDash + " hold F6 to click", 1s)) << program_->err();

  for (int hold = 1; hold <= 2; ++hold) {
    SCOPED_TRACE("hold " + std::to_string(hold));
    const auto since = Clock::now();
    fingers.key_down(XK_F6);
    const auto pressed = Clock::now();
    ASSERT_TRUE(receiver.wait_count(0, 1, 1, 3s, since)) << "no click while F6 was held: " << program_->err();
    const auto first = receiver.presses(0, 1, since).front().when;
    std::this_thread::sleep_for(1s);
    fingers.key_up(XK_F6);
    const auto released = Clock::now();
    const auto counted = wait_for_end("Stopped", 3s);
    ASSERT_TRUE(counted) << "the release did not end the run: " << program_->err();
    receiver.wait_quiet(0, 1, 500ms);
    const auto clicks = receiver.presses(0, 1, since);
    const auto after_release = clicks.back().when - released;
    std::cout << "hold " << hold << ": first click " << std::fixed << std::setprecision(1)
              << in_ms(first - pressed) << " ms after the press, last click " << in_ms(after_release)
              << " ms after the release, " << clicks.size() << " clicks\n";
    EXPECT_LT(first - pressed, 2s) << "the start delay held the run up";
    EXPECT_GE(clicks.size(), 10U);
    EXPECT_LT(after_release, 200ms) << "clicks went on after the release";
    EXPECT_EQ(clicks.size(), counted->count);
  }
  close();

  config.action = tavrin::Action::Key;
  config.key = "F6";
  seed(config);
  start();
  if (HasFatalFailure()) return;
  fingers.key_down(XK_F6);
  EXPECT_TRUE(status_shows("Hold to click cannot press F6, its own hotkey " + std::string(kDash) +
                               " choose another key or hotkey",
                           3s))
      << program_->err();
  std::this_thread::sleep_for(500ms);
  fingers.key_up(XK_F6);
  std::this_thread::sleep_for(300ms);
  program_->drain(0ms);
  const auto all = statuses(*program_);
  EXPECT_EQ(std::find(all.begin(), all.end(), "Running"), all.end()) << program_->err();
  close();
}

// Two profiles with F9 and F10 as their hotkeys. F9 loads profile one and runs
// it, F9 again stops it; F9 and then F10 during the run switch to profile two,
// whose settings the program then keeps.
TEST_F(X11Hotkeys, AProfilesHotkeyLoadsAndRunsItAndAnothersSwitchesToIt) {
  const Area one{{600, 200}, 200, 200};
  const Area two{{900, 200}, 200, 200};
  for (const auto& [name, area] : {std::pair{"One", one}, std::pair{"Two", two}}) {
    tavrin::Config profile;
    profile.target = tavrin::Target::Fixed;
    profile.fixed_x = area.middle().x;
    profile.fixed_y = area.middle().y;
    profile.ms = 50;
    // The status "Loaded profile …" stands until the run begins: without a
    // delay, "Running" may replace it before a frame shows it.
    profile.start_delay_s = 1;
    save_profile(name, profile);
  }
  tavrin::Config config;
  config.profile_hotkeys = {{"One", hotkey("F9")}, {"Two", hotkey("F10")}};
  seed(config);
  Receiver receiver({one, two});
  ASSERT_TRUE(receiver.open());
  Fingers fingers(x_.get());
  fingers.move_to({1200, 950});
  start();
  if (HasFatalFailure()) return;

  fingers.tap_key(XK_F9);
  ASSERT_TRUE(receiver.wait_count(0, 1, 3, 5s)) << "F9 started no run of profile One: " << program_->err();
  EXPECT_TRUE(statuses_in_order({"Loaded profile \"One\"", "Running"}, 1s)) << program_->err();

  fingers.tap_key(XK_F9);
  auto counted = wait_for_end("Stopped", 5s);
  ASSERT_TRUE(counted) << "F9 again did not stop the run: " << program_->err();
  receiver.wait_quiet(0, 1, 300ms);
  EXPECT_EQ(receiver.count(0, 1), counted->count);
  EXPECT_EQ(receiver.count(1, 1), 0U) << "profile Two's point was clicked";

  fingers.tap_key(XK_F9);
  ASSERT_TRUE(receiver.wait_count(0, 1, counted->count + 3, 5s)) << "F9 started no second run: " << program_->err();
  const auto switching = Clock::now();
  fingers.tap_key(XK_F10);
  ASSERT_TRUE(receiver.wait_count(1, 1, 3, 5s)) << "F10 did not switch to profile Two: " << program_->err();
  EXPECT_TRUE(statuses_in_order({"Loaded profile \"Two\"", "Running"}, 1s)) << program_->err();
  // The last click of profile One's run may have been under way as F10 went down.
  EXPECT_EQ(receiver.count(0, 1, switching + 100ms), 0U) << "profile One's run went on";
  EXPECT_TRUE(tavrin::poll_until(
      [&] {
        const auto saved = saved_config();
        return saved && saved->fixed_x == two.middle().x && saved->fixed_y == two.middle().y &&
               saved->profile_hotkeys == config.profile_hotkeys;
      },
      5s, 50ms))
      << "profile Two's settings were not kept: " << read_file(base_.config_dir() / "config.json");

  fingers.tap_key(XK_F10);
  counted = wait_for_end("Stopped", 5s);
  ASSERT_TRUE(counted) << "F10 again did not stop the run: " << program_->err();
  receiver.wait_quiet(1, 1, 300ms);
  EXPECT_EQ(receiver.count(1, 1), counted->count);
  close();
}

// "Stop when I move the mouse": a move of 8 px from the fixed point leaves the
// run going, one of 50 px ends it with its own status.
TEST_F(X11Hotkeys, MovingTheMouseAwayStopsARunAtAFixedPoint) {
  tavrin::Config config;
  config.target = tavrin::Target::Fixed;
  const Point point = kTarget.middle();
  config.fixed_x = point.x;
  config.fixed_y = point.y;
  config.stop_on_move = true;
  seed(config);
  Receiver receiver({kTarget});
  ASSERT_TRUE(receiver.open());
  Fingers fingers(x_.get());
  start();
  if (HasFatalFailure()) return;

  fingers.tap_key(XK_F6);
  ASSERT_TRUE(receiver.wait_count(0, 1, 3, 5s)) << "F6 started no run: " << program_->err();
  fingers.move_to({point.x + 8, point.y});
  EXPECT_FALSE(program_->wait_for_stderr("status: Stopped", 600ms)) << "a move of 8 px stopped the run";
  const std::size_t before = receiver.count(0, 1);
  ASSERT_TRUE(receiver.wait_count(0, 1, before + 3, 2s)) << "the run ended after a move of 8 px";

  fingers.move_to({point.x + 50, point.y});
  const auto counted = wait_for_end("Stopped: you moved the mouse", 3s);
  ASSERT_TRUE(counted) << program_->err();
  receiver.wait_quiet(0, 1, 300ms);
  EXPECT_EQ(receiver.count(0, 1), counted->count);
  close();
}

// A run at 1 ms over four steps at the corners of a region hundreds of pixels
// wide, with "Stop when I move the mouse": its own moves never stop it.
TEST_F(X11Hotkeys, ARunsOwnMovesOverFarStepsDoNotStopIt) {
  const auto length = move_run_length();
  const Area region{{580, 280}, 680, 720};
  const int left = region.at.x + 20;
  const int right = region.at.x + region.width - 20;
  const int top = region.at.y + 20;
  const int bottom = region.at.y + region.height - 20;
  tavrin::Config config;
  config.ms = 1;
  config.target = tavrin::Target::Sequence;
  for (const Point corner : {Point{left, top}, Point{right, top}, Point{right, bottom}, Point{left, bottom}}) {
    config.steps.push_back({corner.x, corner.y, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 0});
  }
  config.stop_on_move = true;
  seed(config);
  Receiver receiver({region});
  ASSERT_TRUE(receiver.open());
  Fingers fingers(x_.get());
  start();
  if (HasFatalFailure()) return;

  fingers.tap_key(XK_F6);
  const auto started = Clock::now();
  ASSERT_TRUE(receiver.wait_count(0, 1, 1, 5s)) << "F6 started no run: " << program_->err();
  bool stopped = false;
  while (Clock::now() - started < length && !stopped) {
    stopped = program_->wait_for_stderr("status: Stopped", 1s);
  }
  const std::size_t clicked = receiver.count(0, 1);
  const auto ran = Clock::now() - started;
  std::cout << "run of " << length.count() << " s at 1 ms over four far steps: " << clicked << " clicks received ("
            << std::fixed << std::setprecision(0) << clicked / std::chrono::duration<double>(ran).count()
            << "/s), " << (stopped ? "stopped" : "still running") << "\n";
  EXPECT_FALSE(stopped) << "the run stopped itself: " << program_->err();
  EXPECT_GE(clicked, static_cast<std::size_t>(length.count()) * 100) << "far fewer than one click per ms";

  const auto pressed = Clock::now();
  fingers.tap_key(XK_F6);
  auto counted = wait_for_end("Stopped", 5s);
  if (!counted) {
    // Late or lost: how late tells which part was slow (docs/reliability.md, "Long runs").
    counted = wait_for_end("Stopped", 60s);
    ADD_FAILURE() << "no final status within 5 s of F6; "
                  << (counted ? "it came " + std::to_string(in_ms(Clock::now() - pressed)) + " ms after the press"
                              : std::string("none within 65 s"))
                  << ": " << program_->err();
  }
  ASSERT_TRUE(counted);
  receiver.wait_quiet(0, 1, 300ms);
  EXPECT_EQ(receiver.count(0, 1), counted->count);
  close();
}

// Places in the program's window, from its top-left corner, at display scale
// 1, on the Settings tab with two profiles listed.
constexpr Point kSettingsTab{157, 94};
constexpr Point kStartStopField{318, 154};  // its left end: the field grows with its label
constexpr Point kProfileTwoField{345, 513};
constexpr Point kBlankOfSettings{270, 620};

// Hotkeys set by pressing them in the Settings tab: a side button for
// start/stop, saved to config.json; Escape or a click elsewhere cancels; a
// press that some other hotkey has already is refused for a profile's row,
// with a status that names it, and the row takes the next one.
TEST_F(X11Hotkeys, AHotkeyIsSetByPressingItInTheSettingsTab) {
  save_profile("One", tavrin::Config{});
  save_profile("Two", tavrin::Config{});
  tavrin::Config config;
  config.profile_hotkeys = {{"One", hotkey("F9")}};
  seed(config);
  start();
  if (HasFatalFailure()) return;
  Fingers fingers(x_.get());
  click_program(kSettingsTab);

  click_program(kStartStopField);
  fingers.tap_button(8);
  EXPECT_TRUE(status_shows(std::string("Ready ") + kDash + " press Mouse 4 to start/stop", 3s)) << program_->err();
  EXPECT_TRUE(tavrin::poll_until(
      [&] {
        const auto saved = saved_config();
        return saved && saved->hotkey_toggle == hotkey("Mouse4");
      },
      5s, 50ms))
      << read_file(base_.config_dir() / "config.json");

  const std::pair<const char*, std::function<void()>> cancels[] = {
      {"Escape", [&] { fingers.tap_key(XK_Escape); }},
      {"a click elsewhere in the window", [&] { click_program(kBlankOfSettings); }},
  };
  for (const auto& [what, cancel] : cancels) {
    SCOPED_TRACE(what);
    click_program(kStartStopField);
    cancel();
    std::this_thread::sleep_for(100ms);
    fingers.tap_key(XK_F7);
    std::this_thread::sleep_for(1500ms);  // past the saves' spacing
    const auto saved = saved_config();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->hotkey_toggle, hotkey("Mouse4")) << "F7 was taken after the capture was cancelled";
  }

  click_program(kProfileTwoField);
  const std::pair<std::function<void()>, std::string> refused[] = {
      {[&] { fingers.tap_button(8); }, "Mouse 4 is already the start/stop hotkey"},
      {[&] { fingers.tap_key(XK_F8); }, "F8 is already the record hotkey"},
      {[&] { fingers.tap_key(XK_F9); }, "F9 is already the hotkey of profile \"One\""},
  };
  for (const auto& [press, status] : refused) {
    SCOPED_TRACE(status);
    press();
    EXPECT_TRUE(status_shows(status, 3s)) << program_->err();
  }
  fingers.tap_key(XK_F5);
  EXPECT_TRUE(tavrin::poll_until(
      [&] {
        const auto saved = saved_config();
        return saved && saved->profile_hotkeys.count("Two") == 1;
      },
      5s, 50ms))
      << read_file(base_.config_dir() / "config.json");
  const auto saved = saved_config();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->profile_hotkeys, (tavrin::ProfileHotkeys{{"One", hotkey("F9")}, {"Two", hotkey("F5")}}));
  EXPECT_EQ(saved->hotkey_toggle, hotkey("Mouse4"));
  close();
}

}  // namespace
