// The Linux program on two monitors (scripts/xorg-monitors.sh): a monitor left
// of the primary, and no monitor at the root window's top-left pixel. Points
// on either monitor are clicked on their pixel, picked where they are, and the
// program's window is never clicked wherever it is; the fail-safe corner is the
// primary's.
#include "ui/e2e_monitors.h"

#include <algorithm>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

std::string tavrin() { return TAVRIN_EXE; }

// Small windows of the test's own at points of the screen, each centred on its
// point, that report the left-button presses they receive, where on the screen.
class ClickSpots {
 public:
  ClickSpots(::Display* d, const std::vector<MonitorLayout::Point>& points) : d_(d) {
    for (const auto& p : points) {
      windows_.push_back(override_window(d_, p.x - kHalf, p.y - kHalf, 2 * kHalf, ButtonPressMask));
    }
    XSync(d_, False);
  }
  ~ClickSpots() {
    for (const Window w : windows_) XDestroyWindow(d_, w);
    XSync(d_, False);
  }
  ClickSpots(const ClickSpots&) = delete;
  ClickSpots& operator=(const ClickSpots&) = delete;

  // The screen positions of the presses that arrive until `count` have or
  // `timeout` passes, in order.
  std::vector<std::pair<int, int>> presses(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::pair<int, int>> seen;
    const auto until = Clock::now() + timeout;
    while (seen.size() < count && Clock::now() < until) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ButtonPress && e.xbutton.button == Button1) seen.emplace_back(e.xbutton.x_root, e.xbutton.y_root);
      }
      std::this_thread::sleep_for(5ms);
    }
    return seen;
  }

 private:
  static constexpr int kHalf = 20;
  ::Display* d_;
  std::vector<Window> windows_;
};

class X11Monitors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (monitors_display() == nullptr) {
      GTEST_SKIP() << "needs the two-monitor X server (TAVRIN_MONITORS_DISPLAY)";
    }
    ASSERT_NE(x_.get(), nullptr) << "cannot open " << monitors_display();
    std::string why;
    const auto layout = monitor_layout(x_.get(), why);
    ASSERT_TRUE(layout) << why;
    layout_ = *layout;
  }

  // Starts the program with `settings` as its config.json, the pointer in the
  // middle of the primary, away from the fail-safe corner where an earlier
  // test may have left it.
  void start(const std::string& settings) {
    XTestFakeMotionEvent(x_.get(), DefaultScreen(x_.get()), layout_.primary.x + layout_.primary.width / 2,
                         layout_.primary.y + layout_.primary.height / 2, CurrentTime);
    XSync(x_.get(), False);
    fs::create_directories(base_.config_dir());
    std::ofstream(base_.config_dir() / "config.json", std::ios::binary | std::ios::trunc) << settings;
    program_.emplace(std::vector<std::string>{tavrin()},
                     std::map<std::string, std::optional<std::string>>{
                         {"DISPLAY", monitors_display()},
                         {"XDG_CONFIG_HOME", base_.path().string()},
                         {"TAVRIN_LOG_RENDERER", "1"}});
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 30s)) << program_->err();
    window_ = x_.window_of(program_->pid(), 5s);
    ASSERT_TRUE(window_);
    std::this_thread::sleep_for(300ms);  // the watcher's first polls
  }

  // Closes the window and waits for the program to end.
  void close() {
    x_.close_window(*window_);
    ASSERT_EQ(program_->wait_exit(15s), 0) << program_->err();
  }

  MonitorLayout::Point on_left(int dx, int dy) const { return {layout_.left.x + dx, layout_.left.y + dy}; }
  MonitorLayout::Point on_primary(int dx, int dy) const {
    return {layout_.primary.x + dx, layout_.primary.y + dy};
  }

  XServer x_{monitors_display()};
  MonitorLayout layout_;
  TempDir base_;
  std::optional<Program> program_;
  std::optional<Window> window_;
};

TEST_F(X11Monitors, FixedPointsAndStepsOnEitherMonitorAreClickedOnTheirPixel) {
  // The left monitor's far corner, a point within it, and one on the primary.
  const MonitorLayout::Point corner = on_left(0, layout_.left.height - 1);
  const MonitorLayout::Point inside = on_left(300, 500);
  const MonitorLayout::Point primary = on_primary(900, 300);
  ClickSpots spots(x_.get(), {corner, inside, primary});

  start(R"({"ms": 150, "target": "Fixed", "fixed_x": )" + std::to_string(inside.x) + R"(, "fixed_y": )" +
        std::to_string(inside.y) + R"(, "repeat": "Times", "repeat_times": 2})");
  x_.tap_key(XK_F6);
  EXPECT_EQ(spots.presses(2, 5s), (std::vector<std::pair<int, int>>{{inside.x, inside.y}, {inside.x, inside.y}}));
  close();

  start(R"({"ms": 150, "target": "Sequence", "repeat": "Times", "repeat_times": 4, "steps": [)" +
        step_json(corner) + ", " + step_json(inside) + ", " + step_json(primary) + "]}");
  x_.tap_key(XK_F6);
  EXPECT_EQ(spots.presses(4, 5s), (std::vector<std::pair<int, int>>{
                                      {corner.x, corner.y}, {inside.x, inside.y}, {primary.x, primary.y},
                                      {corner.x, corner.y}}));
  close();
}

// "Fixed point", then "Pick location" in the window, then a click on the left
// monitor: the fixed point is where that click was.
TEST_F(X11Monitors, APickOnTheOtherMonitorIsWhereTheClickWas) {
  start("{}");
  const auto window = window_origin(x_.get(), *window_);
  click_screen(x_.get(), window.x + 187, window.y + 370);
  std::this_thread::sleep_for(300ms);
  click_screen(x_.get(), window.x + 228, window.y + 395);
  std::this_thread::sleep_for(400ms);  // a click within 250 ms of arming is ignored
  const MonitorLayout::Point picked = on_left(640, 900);
  click_screen(x_.get(), picked.x, picked.y);
  EXPECT_TRUE(program_->wait_for_stderr(
      "Picked " + std::to_string(picked.x) + ", " + std::to_string(picked.y), 5s))
      << program_->err();
  close();
  const std::string saved = read_file(base_.config_dir() / "config.json");
  EXPECT_NE(saved.find(R"("fixed_x": )" + std::to_string(picked.x) + ","), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("fixed_y": )" + std::to_string(picked.y) + ","), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("target": "Fixed")"), std::string::npos) << saved;
}

// The window moved onto the left monitor, a fixed point on it: the run moves
// there and never clicks.
TEST_F(X11Monitors, TheWindowOnTheOtherMonitorIsNeverClicked) {
  const MonitorLayout::Point window_at = on_left(200, 150);
  const MonitorLayout::Point point = {window_at.x + 200, window_at.y + 300};
  start(R"({"ms": 50, "target": "Fixed", "fixed_x": )" + std::to_string(point.x) + R"(, "fixed_y": )" +
        std::to_string(point.y) + "}");
  XMoveWindow(x_.get(), *window_, window_at.x, window_at.y);
  XSync(x_.get(), False);
  ASSERT_TRUE(tavrin::poll_until(
      [&] {
        const auto at = window_origin(x_.get(), *window_);
        return at.x == window_at.x && at.y == window_at.y;
      },
      5s));
  std::this_thread::sleep_for(500ms);  // a frame reports the window's new place

  x_.tap_key(XK_F6);
  ASSERT_TRUE(program_->wait_for_stderr("Running", 5s)) << program_->err();
  std::this_thread::sleep_for(1s);
  x_.tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("Stopped — 0 clicks", 5s)) << program_->err();
  close();
}

// Without a monitor at the root's corner, the fail-safe corner is the
// primary's; left of it counts as well, below its top edge it does not.
TEST_F(X11Monitors, TheFailSafeCornerIsThePrimarysTopLeft) {
  start(R"({"ms": 50})");
  const MonitorLayout::Point away = on_primary(1200, 900);
  XTestFakeMotionEvent(x_.get(), DefaultScreen(x_.get()), away.x, away.y, CurrentTime);
  XFlush(x_.get());
  x_.tap_key(XK_F6);
  ASSERT_TRUE(program_->wait_for_stderr("Running", 5s)) << program_->err();

  // The left monitor's top-left corner lies left of the primary's but lower.
  const MonitorLayout::Point left_corner = on_left(0, 0);
  XTestFakeMotionEvent(x_.get(), DefaultScreen(x_.get()), left_corner.x, left_corner.y, CurrentTime);
  XFlush(x_.get());
  EXPECT_FALSE(program_->wait_for_stderr("Fail-safe", 500ms)) << program_->err();

  XTestFakeMotionEvent(x_.get(), DefaultScreen(x_.get()), layout_.primary.x, layout_.primary.y, CurrentTime);
  XFlush(x_.get());
  EXPECT_TRUE(program_->wait_for_stderr("Fail-safe: mouse in top-left corner — ", 5s)) << program_->err();
  close();
}

}  // namespace
