// Long runs and large folders with the real program: every click that it counts
// reaches another X client, its memory stays flat, and its window answers a
// request for a frame quickly throughout. The window's frames are seen through
// the X DAMAGE extension: each frame that the program presents draws into its
// window, which the server then reports.
//
// TAVRIN_LONG_RUN_SECONDS sets the length of the run (20 s by default);
// scripts/long-run.sh runs it for ten minutes and prints the figures. The
// longest wait for a frame must stay within the targets (200 ms during the
// run, 50 ms with 10,000 profiles) when TAVRIN_STRICT_FRAMES=1, as the script
// sets it; the test command, on a shared machine, allows 500 ms for both.
#include "ui/e2e_support.h"

// After e2e_support.h, which brings gtest before Xlib.
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string_view>

#include "settings/config.h"
#include "settings/config_json.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

std::vector<std::string> tavrin() { return {TAVRIN_EXE}; }

// Resident memory of a process in KiB, from /proc; 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::chrono::seconds run_length() {
  const char* value = std::getenv("TAVRIN_LONG_RUN_SECONDS");
  const long seconds = value != nullptr ? std::atol(value) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

// The longest wait for a frame allowed where the target is `target`.
Clock::duration frame_limit(std::chrono::milliseconds target) {
  const char* strict = std::getenv("TAVRIN_STRICT_FRAMES");
  return strict != nullptr && std::string_view(strict) == "1" ? target : 500ms;
}

double in_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A window of our own at (760, 200), 240 × 240, which counts the left-button
// presses that reach it, beside the damage reports of the program's window.
// One connection for both, so that one loop reads everything in order.
class Observer {
 public:
  Observer(::Display* d, Window program_window) : d_(d), program_window_(program_window) {
    int error_base = 0;
    available_ = XDamageQueryExtension(d_, &damage_event_base_, &error_base) != 0;
    if (!available_) return;
    damage_ = XDamageCreate(d_, program_window_, XDamageReportNonEmpty);

    target_ = override_window(d_, 760, 200, 240, ButtonPressMask);
    XSync(d_, False);
  }
  ~Observer() {
    if (!available_) return;
    XDamageDestroy(d_, damage_);
    XDestroyWindow(d_, target_);
    XSync(d_, False);
  }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  bool available() const { return available_; }
  static constexpr int kTargetX = 880;  // the middle of our window, on the screen
  static constexpr int kTargetY = 320;

  // Asks the program's window for a frame, as the server does when a part of
  // it must be drawn again, unless a request is still waiting for its frame.
  void request_frame() {
    if (waiting_) return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = program_window_;
    event.xexpose.width = 1;
    event.xexpose.height = 1;
    XSendEvent(d_, program_window_, False, ExposureMask, &event);
    XFlush(d_);
    requested_ = Clock::now();
    waiting_ = true;
    ++requests_;
  }

  // Reads what has arrived, for up to `span`.
  void pump(Clock::duration span) {
    const auto until = Clock::now() + span;
    do {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ButtonPress && e.xbutton.window == target_ && e.xbutton.button == Button1) {
          ++clicks_;
        } else if (e.type == damage_event_base_ + XDamageNotify) {
          XDamageSubtract(d_, damage_, None, None);
          ++frames_;
          if (waiting_) {
            waits_.push_back(Clock::now() - requested_);
            worst_ = std::max(worst_, waits_.back());
            waiting_ = false;
          }
        }
      }
      if (waiting_) worst_ = std::max(worst_, Clock::now() - requested_);
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, 1);
    } while (Clock::now() < until);
  }

  // Requests a frame every 100 ms for `span`, reading everything meanwhile.
  void watch(Clock::duration span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      request_frame();
      pump(std::min<Clock::duration>(100ms, until - Clock::now()));
    }
  }

  std::uint64_t clicks() const { return clicks_; }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t requests() const { return requests_; }
  // The longest time from a request to the next frame (or still waiting).
  Clock::duration worst() const { return worst_; }
  void reset_worst() {
    worst_ = {};
    waits_.clear();
  }
  // "median 12.3 ms, 99th percentile 45.6 ms, 2 over 100 ms" of the waits answered.
  std::string spread() const {
    if (waits_.empty()) return "no frames";
    std::vector<Clock::duration> sorted = waits_;
    std::sort(sorted.begin(), sorted.end());
    const auto over_100ms = std::count_if(sorted.begin(), sorted.end(), [](auto d) { return d > 100ms; });
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << "median " << in_ms(sorted[sorted.size() / 2])
         << " ms, 99th percentile " << in_ms(sorted[sorted.size() * 99 / 100]) << " ms, "
         << over_100ms << " over 100 ms";
    return text.str();
  }

 private:
  ::Display* d_;
  Window program_window_;
  bool available_ = false;
  int damage_event_base_ = 0;
  Damage damage_ = 0;
  Window target_ = 0;
  std::uint64_t clicks_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t requests_ = 0;
  bool waiting_ = false;
  Clock::time_point requested_;
  Clock::duration worst_{};
  std::vector<Clock::duration> waits_;
};

class X11LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the display";
    fs::create_directories(base_.config_dir());
  }

  // Starts the program and watches its window, once it is there.
  void open_program() {
    program_.emplace(tavrin(), std::map<std::string, std::optional<std::string>>{
                                   {"XDG_CONFIG_HOME", base_.path().string()},
                                   {"TAVRIN_LOG_RENDERER", "1"}});
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 30s)) << program_->err();
    window_ = x_.window_of(program_->pid(), 5s);
    ASSERT_TRUE(window_);
    observer_.emplace(x_.get(), *window_);
  }

  void close_program() {
    observer_.reset();  // before its window goes
    x_.close_window(*window_);
    EXPECT_EQ(program_->wait_exit(15s), 0) << program_->err();
  }

  XServer x_;
  TempDir base_;
  std::optional<Program> program_;
  std::optional<Window> window_;
  std::optional<Observer> observer_;
};

// A run of clicks at 1 ms that ends by itself after TAVRIN_LONG_RUN_SECONDS:
// each click reaches our window, which receives as many as the final status
// counts; resident memory at the end is within 8 MiB of what it was two
// seconds into the run; a frame follows each request soon (frame_limit).
TEST_F(X11LongRun, ClicksAtOneMillisecondAllArriveWithFlatMemoryAndAnAnsweringWindow) {
  const auto length = run_length();
  tavrin::Config config;
  config.ms = 1;
  config.target = tavrin::Target::Fixed;
  config.fixed_x = Observer::kTargetX;
  config.fixed_y = Observer::kTargetY;
  config.repeat = tavrin::RepeatMode::Duration;
  config.repeat_secs = static_cast<std::uint64_t>(length.count());
  std::ofstream(base_.config_dir() / "config.json", std::ios::binary) << tavrin::config_to_json(config);

  open_program();
  if (HasFatalFailure()) return;
  Program& program = *program_;
  Observer& observer = *observer_;
  if (!observer.available()) GTEST_SKIP() << "the X server has no DAMAGE extension";
  observer.watch(300ms);  // the watcher's first polls
  const long idle_kib = resident_kib(program.pid());

  x_.tap_key(XK_F6);
  const auto started = Clock::now();
  observer.watch(2s);
  const long start_kib = resident_kib(program.pid());
  long peak_kib = start_kib;
  // Until the run has ended by itself, and its last clicks have arrived.
  while (program.err().find("status: Finished") == std::string::npos &&
         Clock::now() < started + length + 10s) {
    observer.watch(1s);
    peak_kib = std::max(peak_kib, resident_kib(program.pid()));
    program.wait_for_stderr("status: Finished", 50ms);  // reads what it wrote
  }
  const auto ran = Clock::now() - started;
  observer.watch(500ms);
  const long end_kib = resident_kib(program.pid());

  const std::string& err = program.err();
  const auto at = err.rfind("status: ");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string status = err.substr(at + 8, err.find('\n', at) - at - 8);
  const std::string prefix = "Finished \xe2\x80\x94 ";
  ASSERT_EQ(status.rfind(prefix, 0), 0u) << "the status ends as " << status << "\n" << err;
  ASSERT_EQ(status.substr(status.size() - 7), " clicks") << status;
  const std::uint64_t counted = std::stoull(status.substr(prefix.size()));

  std::cout << "run of " << length.count() << " s at 1 ms: " << counted << " clicks counted, "
            << observer.clicks() << " received; status \"" << status << "\"\n"
            << "resident memory: " << idle_kib << " KiB idle, " << start_kib << " KiB 2 s into the run, "
            << peak_kib << " KiB at most, " << end_kib << " KiB at the end\n"
            << "frames: " << observer.requests() << " requests, " << observer.frames()
            << " frames, longest wait for a frame " << std::fixed << std::setprecision(1)
            << in_ms(observer.worst()) << " ms (" << observer.spread() << "); run ended after "
            << in_ms(ran) / 1000 << " s\n";

  EXPECT_EQ(observer.clicks(), counted) << "clicks received and counted differ";
  EXPECT_GE(counted, static_cast<std::uint64_t>(length.count()) * 100) << "far fewer than one per ms";
#if defined(__SANITIZE_ADDRESS__)
  // The program of this build keeps freed memory in AddressSanitizer's
  // quarantine (up to 256 MiB): its resident memory says nothing about leaks,
  // which LeakSanitizer checks at its exit instead.
#else
  EXPECT_LT(end_kib - start_kib, 8 * 1024) << "resident memory grew";
#endif
  EXPECT_LT(observer.worst(), frame_limit(200ms)) << "a frame came late";

  close_program();
}

// 10,000 profiles: the window opens, shows the Settings tab with the whole list
// and scrolls through it, and every request for a frame is answered soon
// (frame_limit).
TEST_F(X11LongRun, TenThousandProfilesListAndDrawWithoutStalling) {
  constexpr int kProfiles = 10'000;
  const fs::path profiles = base_.config_dir() / "profiles";
  fs::create_directories(profiles);
  const std::string text = tavrin::config_to_json(tavrin::Config{});
  for (int i = 0; i < kProfiles; ++i) {
    std::ostringstream name;
    name << "profile " << std::setw(5) << std::setfill('0') << i << ".json";
    std::ofstream(profiles / name.str(), std::ios::binary) << text;
  }

  open_program();
  if (HasFatalFailure()) return;
  Program& program = *program_;
  Observer& observer = *observer_;
  if (!observer.available()) GTEST_SKIP() << "the X server has no DAMAGE extension";
  ::Display* d = x_.get();

  // The Settings tab, then the pointer over the list, wheeling down.
  Window child = 0;
  int left = 0;
  int top = 0;
  XTranslateCoordinates(d, *window_, DefaultRootWindow(d), 0, 0, &left, &top, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), left + 157, top + 94, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  observer.watch(1s);
  observer.reset_worst();
  XTestFakeMotionEvent(d, DefaultScreen(d), left + 150, top + 450, CurrentTime);
  XFlush(d);
  for (int i = 0; i < 40; ++i) {
    XTestFakeButtonEvent(d, 5, True, CurrentTime);
    XTestFakeButtonEvent(d, 5, False, CurrentTime);
    XFlush(d);
    observer.watch(100ms);
  }
  observer.watch(2s);

  std::cout << kProfiles << " profiles: " << program.err().substr(0, program.err().find('\n'))
            << "; " << observer.requests() << " requests, " << observer.frames()
            << " frames, longest wait for a frame " << std::fixed << std::setprecision(1)
            << in_ms(observer.worst()) << " ms (" << observer.spread() << ")\n";
  EXPECT_LT(observer.worst(), frame_limit(50ms)) << "a frame stalled";

  close_program();
}

}  // namespace
