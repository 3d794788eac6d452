// The Windows program under wine, on the X server that the test script starts,
// with the wine prefix that it prepares (WINEPREFIX, its server already up).
// Every case runs in that one prefix and starts from a settings folder removed
// beforehand; the suite holds the x_server lock, so they run one at a time.
#include "ui/e2e_monitors.h"
#include "ui/e2e_wine_diagnostics.h"

#include <algorithm>
#include <iostream>

#include "settings/config.h"
#include "settings/config_json.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

using Environment = std::map<std::string, std::optional<std::string>>;

// The programs under test: the build's, or copies named by these variables
// (scripts/wine-stress.sh tests one binary while the build changes).
const char* program_path(const char* variable, const char* built) {
  const char* copy = std::getenv(variable);
  return copy != nullptr && *copy != '\0' ? copy : built;
}
std::string windows_exe() { return program_path("TAVRIN_WINDOWS_EXE", TAVRIN_WINDOWS_EXE); }
std::string click_target_exe() {
  return program_path("TAVRIN_CLICK_TARGET_EXE", TAVRIN_CLICK_TARGET_EXE);
}

// What wine prints when a program crashes: a wait on that program ends there,
// and the first failure of a test is followed by what its programs printed,
// their threads' stacks and the X server's input state.
const bool diagnosis_installed = [] {
  Program::failure_marks() = {"Unhandled page fault", "Unhandled exception", "Unhandled illegal",
                              "Unhandled stack overflow", "Unhandled breakpoint"};
  ::testing::UnitTest::GetInstance()->listeners().Append(new WineFailureDiagnosis);
  // A window that went with its program (a crash, a kill) makes the next
  // request about it fail: Xlib's own handler would end the whole run there,
  // before the failure is reported and any retry made.
  XSetErrorHandler([](::Display*, XErrorEvent* error) {
    std::cerr << "X error " << static_cast<int>(error->error_code) << " on request "
              << static_cast<int>(error->request_code) << " (resource 0x" << std::hex << error->resourceid
              << std::dec << "), ignored\n";
    return 0;
  });
  return true;
}();

// Where wine keeps the roaming application data of the prefix's one user.
std::optional<fs::path> roaming_app_data(const fs::path& prefix) {
  std::error_code error;
  for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", error)) {
    const fs::path roaming = user.path() / "AppData" / "Roaming";
    if (user.path().filename() != "Public" && fs::is_directory(roaming, error)) return roaming;
  }
  return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class X11Wine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display() == nullptr) GTEST_SKIP() << "needs an X server (" << display_variable() << ")";
    const char* prefix = wine_prefix();
    ASSERT_NE(prefix, nullptr) << "needs a prepared wine prefix (" << prefix_variable() << ")";
    x_.emplace(display());
    ASSERT_NE(x().get(), nullptr) << "cannot open the display";
    const auto roaming = roaming_app_data(prefix);
    ASSERT_TRUE(roaming) << "no user folder in " << prefix;
    settings_root_ = *roaming / "tavrin";
    config_dir_ = settings_root_ / "Tavrin" / "config";
    fs::remove_all(settings_root_);
    WineFailureDiagnosis::context() =
        WineFailureDiagnosis::Context{wine_environment(), x().get(), TAVRIN_KEYS_DOWN_EXE};
  }

  void TearDown() override {
    WineFailureDiagnosis::context().reset();
    std::error_code ignored;
    fs::remove_all(settings_root_, ignored);
  }

  // A Windows program of this build under wine, and the environment to start
  // it in. `dlls_off` are DLLs that wine must not load, as if the system
  // lacked them.
  static std::vector<std::string> under_wine(const std::string& exe,
                                             std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"wine", exe});
    return args;
  }

  Environment wine_environment(const std::string& dlls_off = "") const {
    std::string overrides = "mscoree,mshtml=";
    if (!dlls_off.empty()) overrides += ";" + dlls_off + "=";
    return Environment{{"DISPLAY", display()},         {"WINEPREFIX", wine_prefix()},
                       {"WINEDEBUG", "-all"},          {"WINEDLLOVERRIDES", overrides},
                       {"TAVRIN_LOG_RENDERER", "1"}};
  }

  // The X server and the wine prefix (its server already up) to run in, named
  // by these variables.
  virtual const char* display_variable() const { return "DISPLAY"; }
  virtual const char* prefix_variable() const { return "WINEPREFIX"; }
  const char* display() const { return std::getenv(display_variable()); }
  const char* wine_prefix() const { return std::getenv(prefix_variable()); }
  XServer& x() { return *x_; }

  // Opens, checks the renderer, closes as a window manager would, and expects
  // a clean exit that saved the default settings and wrote no error log.
  void open_and_close(const std::string& dlls_off, const std::string& renderer) {
    Program program(under_wine(windows_exe()), wine_environment(dlls_off));
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 60s)) << program.err();
    EXPECT_NE(program.err().find("renderer: " + renderer + " "), std::string::npos) << program.err();
    const auto window = x().window_named("Tavrin", 10s);
    ASSERT_TRUE(window);
    EXPECT_FALSE(fs::exists(config_dir_ / "config.json")) << "written before any change";

    x().close_window(*window);
    ASSERT_EQ(program.wait_exit(30s), 0) << program.err();
    EXPECT_EQ(read_file(config_dir_ / "config.json"), tavrin::config_to_json(tavrin::Config{}));
    EXPECT_FALSE(fs::exists(config_dir_ / "error.log"));
  }

  std::optional<XServer> x_;
  fs::path settings_root_;
  fs::path config_dir_;
};

TEST_F(X11Wine, VersionPrintsTheLineAndOpensNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"x", "--version"}}) {
    Program program(under_wine(windows_exe(), args), wine_environment());
    ASSERT_EQ(program.wait_exit(60s), 0) << args[0];
    EXPECT_EQ(program.out(), "tavrin 1.0.0\n");
    EXPECT_EQ(program.err(), "");
    EXPECT_FALSE(fs::exists(settings_root_)) << "the settings folder was touched";
  }
}

// Started from a console (cmd in a terminal), the program, which has none of its
// own, writes to the console of the program that started it.
TEST_F(X11Wine, VersionReachesTheConsoleItWasStartedFrom) {
  std::string windows_path = "Z:" + windows_exe();
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  // script gives wine a terminal, so that cmd runs in a console and not on pipes.
  Program program({"script", "-qc", "wine cmd /c \"" + windows_path + " --version\"", "/dev/null"},
                  wine_environment());
  ASSERT_EQ(program.wait_exit(60s), 0);
  EXPECT_NE(program.out().find("tavrin 1.0.0"), std::string::npos) << program.out();
  EXPECT_FALSE(fs::exists(settings_root_)) << "the settings folder was touched";
}

TEST_F(X11Wine, OpensWithDirect3D11AndSavesTheDefaultSettingsWhenClosed) {
  open_and_close("", "d3d11");
}

TEST_F(X11Wine, OpensWithOpenGlWithoutDirect3D11) { open_and_close("d3d11", "opengl"); }

// The window shows only once a renderer has drawn it: the Direct3D 11 window
// that fails shows nothing, and a close request sent to the first window that
// shows ends the program.
TEST_F(X11Wine, OnlyAWindowThatARendererDrewShows) {
  MapWatch maps;
  Program program(under_wine(windows_exe()), wine_environment("d3d11"));
  expect_only_the_drawn_window_shows(x(), maps, program, "opengl", 60s, 30s);
}

TEST_F(X11Wine, WithNeitherRendererExitsWithOneAndLogsBothFailures) {
  MapWatch maps;
  Program program(under_wine(windows_exe()), wine_environment("d3d11,opengl32"));
  ASSERT_EQ(program.wait_exit(60s), 1) << program.err();
  EXPECT_TRUE(maps.until("Tavrin", 100ms).empty()) << "a window showed";
  const auto log = lines_of(read_file(config_dir_ / "error.log"));
  ASSERT_EQ(log.size(), 2U) << read_file(config_dir_ / "error.log");
  EXPECT_EQ(log[0].rfind("d3d11: ", 0), 0U) << log[0];
  EXPECT_EQ(log[1].rfind("opengl: ", 0), 0U) << log[1];
  EXPECT_NE(program.err().find("Error: "), std::string::npos) << program.err();
}

// Settings kept in another folder and linked in with a Unix link, which wine
// shows the program as a plain file: saving at exit changes the linked file,
// and the link stays.
TEST_F(X11Wine, SavingWritesThroughALinkedConfig) {
  const fs::path repo = settings_root_ / "dotfiles";
  fs::create_directories(repo);
  fs::create_directories(config_dir_);
  std::ofstream(repo / "config.json", std::ios::binary) << R"({"ms": 250})";
  fs::create_symlink("../../dotfiles/config.json", config_dir_ / "config.json");

  Program program(under_wine(windows_exe()), wine_environment());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 60s)) << program.err();
  const auto window = x().window_named("Tavrin", 10s);
  ASSERT_TRUE(window);
  x().close_window(*window);
  ASSERT_EQ(program.wait_exit(30s), 0) << program.err();

  EXPECT_TRUE(fs::is_symlink(config_dir_ / "config.json")) << "the link became a plain file";
  tavrin::Config expected;
  expected.ms = 250;
  EXPECT_EQ(read_file(repo / "config.json"), tavrin::config_to_json(expected));
  EXPECT_EQ(std::distance(fs::directory_iterator(repo), fs::directory_iterator()), 1)
      << "a temporary file was left";
}

// Tavrin's window and a window of our own that holds the focus, so that wine
// sees the keys that XTest presses; the pointer rests on our window.
class X11WineRun : public X11Wine {
 protected:
  void SetUp() override {
    X11Wine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_program_and_target();
  }

  // Our window goes where `place` says (see start_target).
  void start_program_and_target(std::vector<std::string> place = {}) {
    program_.emplace(under_wine(windows_exe()), wine_environment());
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 60s)) << program_->err();
    window_ = x().window_named("Tavrin", 10s);
    ASSERT_TRUE(window_);

    start_target(std::move(place));
    std::this_thread::sleep_for(500ms);  // the watcher's first polls
  }

  // Starts our window (where `place` says: left, top and size in Windows'
  // pixels, or its own place), gives it the focus and rests the pointer on it.
  void start_target(std::vector<std::string> place = {}) {
    target_.emplace(under_wine(click_target_exe(), std::move(place)), wine_environment());
    ASSERT_TRUE(target_->wait_for_stdout("ready ", 60s)) << target_->err();
    ASSERT_TRUE(target_->wait_for_stdout("\n", 5s));
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::istringstream(target_->out().substr(6)) >> left >> top >> width >> height;
    ASSERT_GT(width, 0) << target_->out();
    const auto target_window = x().window_named("Click target", 10s);
    ASSERT_TRUE(target_window);
    XSetInputFocus(x().get(), *target_window, RevertToParent, CurrentTime);
    XWarpPointer(x().get(), None, DefaultRootWindow(x().get()), 0, 0, 0, 0,
                 windows_origin_.x + left + width / 2, windows_origin_.y + top + height / 2);
    XSync(x().get(), False);
  }

  // The clicks that reach our window within `span`.
  int clicks_within(std::chrono::milliseconds span) {
    const std::size_t before = count_clicks();
    target_->wait_for_stdout("\x01", span);  // never written: reads for the whole span
    return static_cast<int>(count_clicks() - before);
  }

  std::size_t count_clicks() const {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = target_->out().find("click ", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  }

  // Closes our window and returns what it found still held down.
  std::string close_target() {
    const auto target_window = x().window_named("Click target", 5s);
    if (!target_window) return "no window";
    x().close_window(*target_window);
    target_->wait_exit(30s);
    const std::string& out = target_->out();
    const auto at = out.find("held ");
    return at == std::string::npos ? "nothing said" : out.substr(at + 5, out.find('\n', at) - at - 5);
  }

  // Writes config.json, as a user's earlier session would have.
  void write_settings(const std::string& settings) {
    fs::create_directories(config_dir_);
    std::ofstream(config_dir_ / "config.json", std::ios::binary | std::ios::trunc) << settings;
  }

  // Closes Tavrin's window and ours, and expects the program to end. Its
  // status is left to the tests of closing (OpensWith…, SavingWrites…): now
  // and then wine kills a program of this build that is ending (status 137),
  // which says nothing of what the tests that close this way are about.
  // Returns what our window found still held down (see close_target).
  std::string close_both() {
    const std::string held = close_target();
    x().close_window(*window_);
    const std::optional<int> status = program_->wait_exit(30s);
    EXPECT_TRUE(status.has_value()) << "still running 30 s after its window was closed: " << program_->err();
    if (status != 0) {
      std::cerr << "note: tavrin.exe (process " << program_->pid() << ") ended with status "
                << status.value_or(-1) << "; it printed:\n"
                << program_->err() << "\n";
    }
    return held;
  }

  // Where Windows' pixel (0, 0), the primary monitor's corner, is on the root window.
  e2e::MonitorLayout::Point windows_origin_{0, 0};
  std::optional<Program> program_;
  std::optional<Window> window_;
  std::optional<Program> target_;
};

// The same, with settings of the test's own: each test starts the program and
// our window itself, after writing config.json.
class X11WineSettings : public X11WineRun {
 protected:
  void SetUp() override { X11Wine::SetUp(); }
};

// The lines of our window's output that start with `prefix`, without the
// keys that the test itself taps (F6, virtual key 0x75).
std::vector<std::string> target_lines(const std::string& out, const std::string& prefix) {
  std::vector<std::string> picked;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind(prefix, 0) == 0 && line.find(" 0x75") == std::string::npos) picked.push_back(line);
  }
  return picked;
}

// Runs of two key actions into our window, which reads the keyboard as raw
// input as games do: each key arrives as a keyboard sends it, with its scan
// code (0xE0 added for an extended key) and its virtual key, down then up; a
// held key stays down for its hold.
TEST_F(X11WineSettings, KeyActionsReachRawInputAsAKeyboardSendsThem) {
  struct Case {
    const char* key;
    const char* codes;  // make code and virtual key as our window writes them
    int hold_ms;
  };
  const Case cases[] = {
      {"E", "0x12 0x45", 0},    // a letter, typed lower-case
      {"7", "0x8 0x37", 0},     // a digit
      {"Up", "0xe048 0x26", 0},  // an extended key
      {"F2", "0x3c 0x71", 0},
      {"A", "0x1e 0x41", 400},  // a hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    write_settings(R"({"action": "Key", "key": ")" + std::string(c.key) +
                   R"(", "repeat": "Times", "repeat_times": 2, "ms": 100, "hold_ms": )" +
                   std::to_string(c.hold_ms) + "}");
    start_program_and_target();
    if (HasFatalFailure()) return;
    x().tap_key(XK_F6);
    ASSERT_TRUE(program_->wait_for_stderr("Finished — 2 presses", 10s)) << program_->err();
    target_->wait_for_stdout("", 300ms);  // the last lines
    const std::string down = std::string("key down ") + c.codes;
    const std::string up = std::string("key up ") + c.codes;
    EXPECT_EQ(target_lines(target_->out(), "key "), (std::vector<std::string>{down, up, down, up}))
        << target_->out();
    close_both();
  }
}

// A run whose key action is the toggle hotkey's own key (F6), pressed or held
// each second: Tavrin's presses do not stop it, the user's F6 between two of
// them does.
TEST_F(X11WineSettings, AKeyActionOnTheHotkeysKeyDoesNotStopItsOwnRun) {
  for (const int hold_ms : {0, 300}) {
    SCOPED_TRACE("hold " + std::to_string(hold_ms) + " ms");
    write_settings(R"({"action": "Key", "key": "F6", "secs": 1, "ms": 0, "hold_ms": )" +
                   std::to_string(hold_ms) + "}");
    start_program_and_target();
    if (HasFatalFailure()) return;
    x().tap_key(XK_F6);
    // Until the middle of the gap after the second press.
    EXPECT_FALSE(program_->wait_for_stderr("Stopped", std::chrono::milliseconds(1000 + 2 * hold_ms + 500)))
        << "the run stopped itself: " << program_->err();
    x().tap_key(XK_F6);
    EXPECT_TRUE(program_->wait_for_stderr("Stopped — ", 5s)) << program_->err() << target_->out();
    const auto stopped = program_->err().find("Stopped — ");
    EXPECT_NE(program_->err().find("Stopped — 2 presses", stopped), std::string::npos) << program_->err();
    close_both();
  }
}

TEST_F(X11WineRun, F6StartsAndStopsARunWhoseClicksReachAWineWindow) {
  expect_f6_starts_and_stops_a_run(x(), [&](auto span) { return clicks_within(span); });
  EXPECT_EQ(close_target(), "none");

  x().close_window(*window_);
  EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
}

// A run that holds the left button or the space bar for a minute, ended in
// the middle of the hold by F6 or by closing the window: afterwards Windows
// (wine) reports neither held down. (A letter would go out as a character,
// which no virtual key's state shows.)
TEST_F(X11WineRun, EndingARunDuringAHeldClickOrKeyLeavesNothingDown) {
  ASSERT_EQ(close_target(), "none");
  x().close_window(*window_);
  ASSERT_EQ(program_->wait_exit(30s), 0) << program_->err();
  for (const bool key : {false, true}) {
    for (const bool close : {false, true}) {
      SCOPED_TRACE(std::string(key ? "held space bar, " : "held click, ") + (close ? "window closed" : "F6"));
      fs::create_directories(config_dir_);
      std::ofstream(config_dir_ / "config.json", std::ios::binary | std::ios::trunc)
          << (key ? R"({"action": "Key", "key": "Space", "hold_ms": 60000})" : R"({"hold_ms": 60000})");
      start_program_and_target();
      if (HasFatalFailure()) return;

      x().tap_key(XK_F6);
      if (key) {
        std::this_thread::sleep_for(1s);  // well into the hold
      } else {
        ASSERT_TRUE(target_->wait_for_stdout("click ", 5s)) << "the run pressed nothing";
        std::this_thread::sleep_for(500ms);
      }
      if (close) {
        // Our window goes first (it says what is held: the hold goes on), as
        // wine answered the close box of a window that was not active only
        // now and then; a new one then sees what wine holds down.
        EXPECT_EQ(close_target(), key ? "space" : "left");
        x().close_window(*window_);
        EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
        start_target();
      } else {
        x().tap_key(XK_F6);
        std::this_thread::sleep_for(500ms);
      }
      EXPECT_EQ(close_target(), "none");
      if (!close) {
        x().close_window(*window_);
        EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
      }
    }
  }
}

// A log-off or shut-down: wine's session end sends every window
// WM_QUERYENDSESSION and WM_ENDSESSION, as Windows does.
TEST_F(X11WineRun, EndOfTheSessionStopsTheRunAndSavesTheSettings) {
  x().tap_key(XK_F6);
  ASSERT_GE(clicks_within(800ms), 2) << "F6 started no run";

  ASSERT_FALSE(fs::exists(config_dir_ / "config.json")) << "written before any change";

  // Like Windows, wine ends each program once it has answered WM_ENDSESSION, so
  // whatever closing needs must be done by then.
  Program end_session({"wine", "wineboot", "--end-session"}, wine_environment());
  end_session.wait_exit(60s);
  ASSERT_TRUE(program_->wait_exit(30s)) << "still running after the session ended";
  EXPECT_EQ(read_file(config_dir_ / "config.json"), tavrin::config_to_json(tavrin::Config{}));

  // The session's end took our window too; a new one sees what wine holds down.
  start_target();
  EXPECT_EQ(clicks_within(500ms), 0) << "clicks after the session ended";
  EXPECT_EQ(close_target(), "none");
}

// tavrin.exe on two monitors (scripts/xorg-monitors.sh, with a wine prefix of
// its own): the primary, which wine puts at (0, 0), and one left of it at
// negative x. Points on either are clicked on their pixel and picked where they
// are, the program's window is never clicked wherever it is, and the fail-safe
// corner is the primary's.
class X11WineMonitors : public X11WineSettings {
 protected:
  const char* display_variable() const override { return "TAVRIN_MONITORS_DISPLAY"; }
  const char* prefix_variable() const override { return "TAVRIN_MONITORS_WINEPREFIX"; }

  void SetUp() override {
    X11WineSettings::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    const auto layout = e2e::monitor_layout(x().get(), why);
    ASSERT_TRUE(layout) << why;
    layout_ = *layout;
    windows_origin_ = {layout_.primary.x, layout_.primary.y};
  }

  // A point of the left monitor, in Windows' pixels.
  e2e::MonitorLayout::Point on_left(int dx, int dy) const {
    return layout_.on_windows({layout_.left.x + dx, layout_.left.y + dy});
  }

  // Our window on the left monitor, `size` pixels square at `at` (Windows' pixels).
  void start_target_at(e2e::MonitorLayout::Point at, int size) {
    start_target({std::to_string(at.x), std::to_string(at.y), std::to_string(size)});
  }

  // Starts Tavrin with `settings` and our window (200 pixels square at `at`),
  // runs until the status reads `finished`, and returns the clicks our window
  // reported, with their places on the screen.
  std::vector<std::string> clicks_of_a_run(const std::string& settings, e2e::MonitorLayout::Point at,
                                           const std::string& finished) {
    write_settings(settings);
    start_program_and_target();
    if (HasFatalFailure()) return {};
    close_target();
    start_target_at(at, 200);
    std::this_thread::sleep_for(500ms);
    x().tap_key(XK_F6);
    EXPECT_TRUE(program_->wait_for_stderr(finished, 10s)) << program_->err();
    target_->wait_for_stdout("\x01", 300ms);  // the last lines
    std::vector<std::string> clicks = target_lines(target_->out(), "click ");
    close_both();
    return clicks;
  }

  e2e::MonitorLayout layout_;
};

std::string at_json(const char* x_name, const char* y_name, e2e::MonitorLayout::Point p) {
  return "\"" + std::string(x_name) + "\": " + std::to_string(p.x) + ", \"" + y_name + "\": " + std::to_string(p.y);
}

std::string click_line(e2e::MonitorLayout::Point p) {
  return "click " + std::to_string(p.x) + " " + std::to_string(p.y);
}

TEST_F(X11WineMonitors, FixedPointsAndStepsOnTheOtherMonitorAreClickedOnTheirPixel) {
  const e2e::MonitorLayout::Point target = on_left(200, 300);
  const e2e::MonitorLayout::Point fixed = {target.x + 13, target.y + 150};
  EXPECT_EQ(clicks_of_a_run("{\"ms\": 150, \"target\": \"Fixed\", " + at_json("fixed_x", "fixed_y", fixed) +
                                ", \"repeat\": \"Times\", \"repeat_times\": 2}",
                            target, "Finished — 2 clicks"),
            (std::vector<std::string>{click_line(fixed), click_line(fixed)}));

  // A step in our window, one on the left monitor's far corner pixel, one on
  // the primary beside Tavrin's window.
  const e2e::MonitorLayout::Point step = {target.x + 100, target.y + 100};
  const e2e::MonitorLayout::Point corner = on_left(0, layout_.left.height - 1);
  EXPECT_EQ(clicks_of_a_run(R"({"ms": 150, "target": "Sequence", "repeat": "Times", "repeat_times": 6, "steps": [)" +
                                e2e::step_json(step) + ", " + e2e::step_json(corner) + ", " +
                                e2e::step_json({900, 700}) + "]}",
                            target, "Finished — 6 clicks"),
            (std::vector<std::string>{click_line(step), click_line(step)}));
}

// "Fixed point", then "Pick location" in Tavrin's window, then a click in our
// window on the left monitor: the fixed point is where that click was, at
// negative x.
TEST_F(X11WineMonitors, APickOnTheOtherMonitorIsWhereTheClickWas) {
  write_settings("{}");
  start_program_and_target();
  if (HasFatalFailure()) return;
  close_target();
  const e2e::MonitorLayout::Point target = on_left(300, 400);
  start_target_at(target, 200);
  // Where wine's built-in face puts the two (the window's layout under wine).
  // Tavrin's window first takes the focus, as a click on it would.
  XSetInputFocus(x().get(), *window_, RevertToParent, CurrentTime);
  XSync(x().get(), False);
  std::this_thread::sleep_for(300ms);
  const auto window = e2e::window_origin(x().get(), *window_);
  e2e::click_screen(x().get(), window.x + 192, window.y + 349);
  std::this_thread::sleep_for(300ms);
  e2e::click_screen(x().get(), window.x + 217, window.y + 372);
  std::this_thread::sleep_for(400ms);  // a click within 250 ms of arming is ignored
  const e2e::MonitorLayout::Point picked = {target.x + 50, target.y + 60};
  e2e::click_screen(x().get(), windows_origin_.x + picked.x, windows_origin_.y + picked.y);
  EXPECT_TRUE(program_->wait_for_stderr(
      "Picked " + std::to_string(picked.x) + ", " + std::to_string(picked.y), 5s))
      << program_->err();
  close_both();
  const std::string saved = read_file(config_dir_ / "config.json");
  EXPECT_NE(saved.find("\"fixed_x\": " + std::to_string(picked.x) + ","), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"fixed_y\": " + std::to_string(picked.y) + ","), std::string::npos) << saved;
}

// Tavrin's window moved onto the left monitor, a fixed point on it: the run
// never clicks. The run begins a second after F6, when the tap is long over:
// its first move brings the pointer onto Tavrin's window, and wine takes the
// keymap that X sends on entering a window as the state of every key, applied
// whenever Tavrin's window thread reads it. Read after the release, a keymap
// from during the tap would leave F6 down in wine, and the next F6 no press
// (docs/reliability.md, "Faults under wine", 8).
TEST_F(X11WineMonitors, TheWindowOnTheOtherMonitorIsNeverClicked) {
  const e2e::MonitorLayout::Point window_at = on_left(200, 150);
  write_settings("{\"ms\": 50, \"start_delay_s\": 1, \"target\": \"Fixed\", " +
                 at_json("fixed_x", "fixed_y", {window_at.x + 200, window_at.y + 300}) + "}");
  start_program_and_target();
  if (HasFatalFailure()) return;
  XMoveWindow(x().get(), *window_, windows_origin_.x + window_at.x, windows_origin_.y + window_at.y);
  XSync(x().get(), False);
  std::this_thread::sleep_for(1s);  // wine sees the move, a frame reports the window's new place
  XSetInputFocus(x().get(), *x().window_named("Click target", 5s), RevertToParent, CurrentTime);
  XSync(x().get(), False);

  x().tap_key(XK_F6);
  ASSERT_TRUE(program_->wait_for_stderr("Running", 5s)) << program_->err();
  std::this_thread::sleep_for(1s);
  x().tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("Stopped — 0 clicks", 5s)) << program_->err();
  close_both();
}

// The fail-safe corner is the primary's, Windows' (0, 0), whichever monitor is
// left of it. Wine follows a pointer that the mouse moves only over its own
// windows, so ours lies on that corner.
TEST_F(X11WineMonitors, TheFailSafeCornerIsThePrimarysTopLeft) {
  write_settings(R"({"ms": 50})");
  start_program_and_target();
  if (HasFatalFailure()) return;
  close_target();
  start_target_at({0, 0}, 200);
  x().tap_key(XK_F6);
  ASSERT_TRUE(program_->wait_for_stderr("Running", 5s)) << program_->err();
  EXPECT_FALSE(program_->wait_for_stderr("Fail-safe", 500ms)) << program_->err();
  XTestFakeMotionEvent(x().get(), DefaultScreen(x().get()), layout_.primary.x, layout_.primary.y, CurrentTime);
  XSync(x().get(), False);
  EXPECT_TRUE(program_->wait_for_stderr("Fail-safe: mouse in top-left corner — ", 5s)) << program_->err();
  close_both();
}

// ---- One copy at a time.

// What wine says of Tavrin's window ("iconic 0 foreground 1"), after
// minimising it first when `minimize`; empty when the helper failed.
std::string windows_state(const Environment& environment, bool minimize) {
  std::vector<std::string> command = {"wine", TAVRIN_WINDOW_STATE_EXE};
  if (minimize) command.push_back("minimize");
  Program state(command, environment);
  return state.wait_exit(60s) == 0 ? state.out() : "";
}

// A second tavrin.exe while the first runs minimised behind our window: it
// ends with 0 without opening a window, and the first's window is restored
// and brought to the front.
TEST_F(X11WineRun, ASecondStartRestoresTheRunningCopysWindowAndOpensNone) {
  ASSERT_EQ(windows_state(wine_environment(), true), "iconic 1 foreground 0\n");

  MapWatch maps;
  Program second(under_wine(windows_exe()), wine_environment());
  ASSERT_EQ(second.wait_exit(60s), 0) << second.err();
  EXPECT_EQ(second.err().find("renderer: "), std::string::npos) << "it drew a window of its own";
  for (const auto& mapped : maps.until("\x01", 300ms)) {
    EXPECT_EQ(mapped.window, *window_) << "a window showed: " << mapped.title;
  }
  // The restore reaches the first copy's window thread after the second has ended.
  const std::string state = tavrin::read_until(
      [&] { return windows_state(wine_environment(), false); },
      [](const std::string& s) { return s == "iconic 0 foreground 1\n"; }, 10s, 200ms);
  EXPECT_EQ(state, "iconic 0 foreground 1\n");
  close_both();
}

// A copy killed without cleaning up holds up no later start: the next one
// opens its window.
TEST_F(X11Wine, ACopyThatWasKilledDoesNotHoldUpTheNextStart) {
  {
    Program killed(under_wine(windows_exe()), wine_environment());
    ASSERT_TRUE(killed.wait_for_stderr("renderer: ", 60s)) << killed.err();
    ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
    ASSERT_TRUE(killed.wait_exit(30s));
  }
  open_and_close("", "d3d11");
}

// The program with the fake synthesizer, one of whose calls never returns, as
// a call stuck inside the system would: F6 still stops the run at once, and
// the close box ends the program in time, with the release of what may be
// down sent and the settings saved.
TEST_F(X11WineSettings, ACallStuckInsideTheSystemHoldsNeitherTheRunNorTheClose) {
  struct Case {
    const char* stuck;  // TAVRIN_STUCK
    const char* settings;
    const char* stuck_at;  // the last line before the call that never returns
    const char* stopped;
    const char* released;  // the release that the close sends, if any
  };
  const Case cases[] = {
      {"press", R"({"action": "Key", "key": "a", "hold_ms": 60000})", "input: key press",
       "Stopped — 0 presses", "input: key release"},
      {"pointer", "{}", "input: pointer", "Stopped — 0 clicks", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stuck) + " " + c.settings);
    write_settings(c.settings);
    Environment environment = wine_environment();
    environment["TAVRIN_STUCK"] = c.stuck;
    program_.emplace(under_wine(TAVRIN_WINDOWS_STUCK_EXE), environment);
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 60s)) << program_->err();
    window_ = x().window_named("Tavrin", 10s);
    ASSERT_TRUE(window_);
    start_target();
    std::this_thread::sleep_for(500ms);  // the watcher's first polls

    x().tap_key(XK_F6);
    ASSERT_TRUE(program_->wait_for_stderr(c.stuck_at, 10s)) << program_->err();
    std::this_thread::sleep_for(300ms);  // F6 seen up between the two presses
    x().tap_key(XK_F6);
    EXPECT_TRUE(program_->wait_for_stderr(std::string("status: ") + c.stopped, 5s)) << program_->err();

    close_target();  // see EndingARunDuringAHeldClickOrKeyLeavesNothingDown
    x().close_window(*window_);
    const auto closing = Clock::now();
    EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
    std::cout << c.stuck << ": ended " << took.count() << " ms after the close\n";
    EXPECT_LT(took, 5s) << "the program bounds its close to 1.8 s";
    if (c.released != nullptr) {
      const std::string& err = program_->err();
      EXPECT_NE(err.find(c.released, err.find(c.stuck_at)), std::string::npos) << err;
    }
    EXPECT_NE(read_file(config_dir_ / "config.json"), c.settings) << "not saved at exit";
  }
}

// ---- Send to: a run's clicks and keys posted to a window in the background.

std::string send_target_exe() { return program_path("TAVRIN_SEND_TARGET_EXE", TAVRIN_SEND_TARGET_EXE); }

constexpr const char* kSendTitle = "Send target";

// What config.json names our send target by.
tavrin::ChosenWindow send_target_window(const std::string& title) {
  return {title, "TavrinSendTarget", "win32_send_target.exe"};
}

// Our send target (tests/ui/win32_send_target.cpp) in the background, and our
// click target covering it with the focus, so that F6 reaches Tavrin; the
// pointer rests on the click target beside the send target. Tavrin's window
// is left of both. Windows' pixels are the root window's here.
class X11WineSendTo : public X11WineSettings {
 protected:
  static constexpr int kSendLeft = 640;  // the send target's outer top-left corner
  static constexpr int kSendTop = 300;
  static constexpr e2e::MonitorLayout::Point kRest{1060, 720};  // on the cover, off the send target

  // Starts the send target, titled `title`. The pointer goes to kRest first:
  // a window that opens under the pointer gets a move from it, which a test
  // before may have left anywhere.
  void start_send_target(const std::string& title = kSendTitle) {
    XWarpPointer(x().get(), None, DefaultRootWindow(x().get()), 0, 0, 0, 0, kRest.x, kRest.y);
    XSync(x().get(), False);
    send_target_.emplace(
        under_wine(send_target_exe(), {std::to_string(kSendLeft), std::to_string(kSendTop), title}),
        wine_environment());
    ASSERT_TRUE(send_target_->wait_for_stdout("ready ", 60s)) << send_target_->err();
    ASSERT_TRUE(send_target_->wait_for_stdout("\n", 5s));
    send_window_ = x().window_named(title, 10s);
    ASSERT_TRUE(send_window_);
  }

  void start_tavrin() {
    program_.emplace(under_wine(windows_exe()), wine_environment());
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 60s)) << program_->err();
    window_ = x().window_named("Tavrin", 10s);
    ASSERT_TRUE(window_);
  }

  // Our click target over the send target (started on the first call), with
  // the focus, and the pointer at kRest.
  void cover() {
    if (!target_) start_target({"620", "280", "460"});
    if (HasFatalFailure()) return;
    cover_window_ = x().window_named("Click target", 10s);
    ASSERT_TRUE(cover_window_);
    XSetInputFocus(x().get(), *cover_window_, RevertToParent, CurrentTime);
    XWarpPointer(x().get(), None, DefaultRootWindow(x().get()), 0, 0, 0, 0, kRest.x, kRest.y);
    XSync(x().get(), False);
    std::this_thread::sleep_for(500ms);  // wine sees the focus; the watcher's first polls
  }

  // The lines that the send target wrote from `from` (a place in its output)
  // on that start with `prefix`.
  std::vector<std::string> sent_lines(std::size_t from, const std::string& prefix) const {
    std::vector<std::string> picked;
    for (const std::string& line : lines_of(send_target_->out().substr(from))) {
      if (line.rfind(prefix, 0) == 0) picked.push_back(line);
    }
    return picked;
  }

  // Reads the send target's output until `count` lines starting with `prefix`
  // came after `from`, or the timeout passes; then a little longer, for any
  // that should not have come.
  void read_sent(std::size_t from, const std::string& prefix, std::size_t count,
                 std::chrono::milliseconds timeout = 10s) {
    tavrin::poll_until(
        [&] {
          send_target_->wait_for_stdout("\x01", 20ms);  // never written: reads for 20 ms
          return sent_lines(from, prefix).size() >= count;
        },
        timeout, 0ms);
    send_target_->wait_for_stdout("\x01", 300ms);
  }

  // The user kept what is theirs: the pointer rests where it was put, the
  // cover got no click and still has the focus.
  void expect_the_user_kept_everything(std::size_t cover_clicks_before) {
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;
    XQueryPointer(x().get(), DefaultRootWindow(x().get()), &root, &child, &root_x, &root_y, &win_x, &win_y,
                  &mask);
    EXPECT_EQ(root_x, kRest.x) << "the pointer moved";
    EXPECT_EQ(root_y, kRest.y) << "the pointer moved";
    clicks_within(0ms);  // what the cover wrote meanwhile
    EXPECT_EQ(count_clicks(), cover_clicks_before) << "the window in front was clicked: " << target_->out();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x().get(), &focus, &revert);
    EXPECT_EQ(focus, *cover_window_) << "the focus moved to 0x" << std::hex << focus;
  }

  void close_tavrin() {
    x().close_window(*window_);
    const std::optional<int> status = program_->wait_exit(30s);
    EXPECT_TRUE(status.has_value()) << "still running 30 s after its window was closed: " << program_->err();
  }

  std::optional<Program> send_target_;
  std::optional<Window> send_window_;
  std::optional<Window> cover_window_;
};

// The message time (ms) of each button message among the send target's
// lines, with the message: {"rdown", 1234}. Moves are left out.
std::vector<std::pair<std::string, long>> button_times(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, long>> times;
  std::string button;
  for (const std::string& line : lines) {
    if (line.rfind("mouse ", 0) == 0) {
      button = line.rfind("mouse move", 0) == 0 ? "" : line.substr(6, line.find(' ', 6) - 6);
    } else if (line.rfind("time ", 0) == 0 && !button.empty()) {
      times.emplace_back(button, std::stol(line.substr(5)));
      button.clear();
    }
  }
  return times;
}

// Runs of each kind, each started with F6, into the send target behind the
// cover: every click lands on its pixel of the client area (a child's in its
// own coordinates), a double click's second press comes as a double click,
// a hold lasts its time, and keys type into the edit box; the pointer, the
// window in front and the focus stay as the user has them.
TEST_F(X11WineSendTo, RunsReachTheWindowBehindAndLeaveThePointerAndTheFocus) {
  using tavrin::ClickKind;
  using tavrin::Config;
  using tavrin::MouseButton;
  using tavrin::Target;
  using Lines = std::vector<std::string>;
  const auto joined = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const auto times = [](int n, const Lines& lines) {
    Lines all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), lines.begin(), lines.end());
    return all;
  };
  const auto click = [](const std::string& where) {
    return Lines{"mouse move " + where + " 0x0", "mouse ldown " + where + " 0x1", "mouse lup " + where + " 0x0"};
  };
  struct Case {
    const char* what;
    void (*settings)(Config&);  // on top of a run of Times, sent to the send target
    const char* finished;
    Lines mouse;  // the mouse lines, in order
    Lines keys;
    Lines chars;
  };
  const Case cases[] = {
      // Beyond the double-click time apart, so that each is a click of its own;
      // the last pixel of the client area.
      {"fixed point",
       [](Config& c) {
         c.ms = 700;
         c.target = Target::Fixed;
         c.fixed_x = 399;
         c.fixed_y = 299;
         c.repeat_times = 3;
       },
       "Finished — 3 clicks", times(3, click("top 399 299")), {}, {}},
      {"sequence with a step on a child",
       [](Config& c) {
         c.ms = 150;
         c.target = Target::Sequence;
         c.steps = {{300, 200, MouseButton::Left, ClickKind::Single, 0},
                    {50, 40, MouseButton::Left, ClickKind::Single, 0},  // on the child
                    {0, 299, MouseButton::Left, ClickKind::Single, 0}};
         c.repeat_times = 3;
       },
       "Finished — 3 clicks",
       joined({click("top 300 200"), click("child 30 20"), click("top 0 299")}),
       {}, {}},
      {"double click",
       [](Config& c) {
         c.kind = ClickKind::Double;
         c.target = Target::Fixed;
         c.fixed_x = 200;
         c.fixed_y = 250;
         c.repeat_times = 1;
       },
       "Finished — 1 clicks",
       {"mouse move top 200 250 0x0", "mouse ldown top 200 250 0x1", "mouse lup top 200 250 0x0",
        "mouse move top 200 250 0x0", "mouse ldbl top 200 250 0x1", "mouse lup top 200 250 0x0"},
       {}, {}},
      {"right button held 300 ms",
       [](Config& c) {
         c.button = MouseButton::Right;
         c.hold_ms = 300;
         c.target = Target::Fixed;
         c.fixed_x = 120;
         c.fixed_y = 200;
         c.repeat_times = 1;
       },
       "Finished — 1 clicks",
       {"mouse move top 120 200 0x0", "mouse rdown top 120 200 0x2", "mouse rup top 120 200 0x0"}, {}, {}},
      // The edit box had the focus when the send target was covered.
      {"five presses of E",
       [](Config& c) {
         c.action = tavrin::Action::Key;
         c.key = "E";
         c.repeat_times = 5;
       },
       "Finished — 5 presses", {}, times(5, {"key down edit 0x45 0x120001", "key up edit 0x45 0xc0120001"}),
       times(5, {"char edit 0x65"})},
  };

  start_send_target();
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config settings;
    settings.repeat = tavrin::RepeatMode::Times;
    c.settings(settings);
    settings.window = send_target_window(kSendTitle);
    write_settings(tavrin::config_to_json(settings));
    start_tavrin();
    if (HasFatalFailure()) return;
    cover();
    if (HasFatalFailure()) return;
    const std::size_t from = send_target_->out().size();
    const std::size_t cover_clicks = count_clicks();

    x().tap_key(XK_F6);
    EXPECT_TRUE(program_->wait_for_stderr(std::string("status: ") + c.finished, 20s)) << program_->err();
    read_sent(from, c.mouse.empty() ? "char " : "mouse ", c.mouse.empty() ? c.chars.size() : c.mouse.size());
    EXPECT_EQ(sent_lines(from, "mouse "), c.mouse);
    EXPECT_EQ(sent_lines(from, "key "), c.keys);
    EXPECT_EQ(sent_lines(from, "char "), c.chars);
    if (!c.chars.empty()) {
      const Lines texts = sent_lines(from, "text ");
      EXPECT_EQ(texts.empty() ? "" : texts.back(), "text eeeee");
    }
    if (settings.hold_ms > 0) {
      const auto pressed = button_times(lines_of(send_target_->out().substr(from)));
      ASSERT_EQ(pressed.size(), 2U);
      const long held = pressed[1].second - pressed[0].second;
      EXPECT_GE(held, 280) << "the hold was cut short";
      EXPECT_LE(held, 5000);
    }
    expect_the_user_kept_everything(cover_clicks);
    close_tavrin();
  }
  EXPECT_EQ(close_target(), "none");
}

// "Pick window" in Tavrin's window, then a click on Tavrin's own window, which
// is refused and leaves the pick armed, then one on the send target (not
// covered here): Tavrin sends to it from now on, and config.json names it.
TEST_F(X11WineSendTo, APickChoosesTheWindowClickedAndSavesIt) {
  start_send_target();
  if (HasFatalFailure()) return;
  start_tavrin();
  if (HasFatalFailure()) return;
  // Tavrin's window first takes the focus, as a click on it would.
  XSetInputFocus(x().get(), *window_, RevertToParent, CurrentTime);
  XSync(x().get(), False);
  std::this_thread::sleep_for(300ms);
  // Where wine's built-in face puts the button and an empty part of the window.
  const auto tavrin_at = e2e::window_origin(x().get(), *window_);
  e2e::click_screen(x().get(), tavrin_at.x + 60, tavrin_at.y + 531);  // "Pick window"
  ASSERT_TRUE(program_->wait_for_stderr("status: Click the window to send to", 5s)) << program_->err();
  std::this_thread::sleep_for(400ms);  // a click within 250 ms of arming is ignored
  e2e::click_screen(x().get(), tavrin_at.x + 266, tavrin_at.y + 597);
  EXPECT_TRUE(program_->wait_for_stderr("status: That is Tavrin's own window — click another window", 5s))
      << program_->err();

  const auto send_at = e2e::window_origin(x().get(), *send_window_);
  e2e::click_screen(x().get(), send_at.x + 200, send_at.y + 250);
  EXPECT_TRUE(program_->wait_for_stderr("status: Sending to Send target · win32_send_target.exe", 5s))
      << program_->err();
  // The frame cycle writes config.json within about a second.
  const std::optional<tavrin::Config> saved = tavrin::read_until(
      [&] { return tavrin::config_from_json(read_file(config_dir_ / "config.json")); },
      [](const std::optional<tavrin::Config>& c) { return c && c->window; }, 5s, 100ms);
  ASSERT_TRUE(saved && saved->window) << read_file(config_dir_ / "config.json");
  EXPECT_EQ(*saved->window, send_target_window(kSendTitle));
  close_tavrin();
}

// A run whose window is closed meanwhile (its program ends) ends itself; the
// next run, with the window gone, does not start.
TEST_F(X11WineSendTo, ARunEndsWhenItsWindowClosesAndAGoneWindowIsNotFound) {
  start_send_target();
  if (HasFatalFailure()) return;
  tavrin::Config settings;
  settings.target = tavrin::Target::Fixed;
  settings.fixed_x = 200;
  settings.fixed_y = 250;
  settings.window = send_target_window(kSendTitle);
  write_settings(tavrin::config_to_json(settings));
  start_tavrin();
  if (HasFatalFailure()) return;
  cover();
  if (HasFatalFailure()) return;
  const std::size_t cover_clicks = count_clicks();

  x().tap_key(XK_F6);
  read_sent(0, "mouse lup", 3);
  ASSERT_GE(sent_lines(0, "mouse lup").size(), 3U) << "the run sent nothing: " << program_->err();
  ASSERT_EQ(kill(send_target_->pid(), SIGKILL), 0);
  ASSERT_TRUE(send_target_->wait_exit(30s));
  const std::string closed = "status: Window closed — ";
  ASSERT_TRUE(program_->wait_for_stderr(closed, 10s)) << program_->err();
  // Every click that arrived whole, its release too, was counted. (One whose
  // release found the window gone is not; clicks posted that the window never
  // read are.)
  const std::string& err = program_->err();
  const std::size_t count_at = err.find(closed) + closed.size();
  EXPECT_GE(std::stoul(err.substr(count_at)), sent_lines(0, "mouse lup").size()) << err;

  x().tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("status: Window not found: Send target", 10s)) << program_->err();
  expect_the_user_kept_everything(cover_clicks);
  close_tavrin();
  EXPECT_EQ(close_target(), "none");
}

// A profile that names the send target, loaded from the Settings tab's
// profiles: the next run goes to that window, and the settings saved at exit
// are the profile's.
TEST_F(X11WineSendTo, ALoadedProfileSendsToItsWindow) {
  start_send_target();
  if (HasFatalFailure()) return;
  tavrin::Config profile;
  profile.ms = 150;
  profile.target = tavrin::Target::Fixed;
  profile.fixed_x = 200;  // on the control that asks for no double clicks
  profile.fixed_y = 50;
  profile.repeat = tavrin::RepeatMode::Times;
  profile.repeat_times = 2;
  profile.window = send_target_window(kSendTitle);
  fs::create_directories(config_dir_ / "profiles");
  std::ofstream(config_dir_ / "profiles" / "Behind.json", std::ios::binary) << tavrin::config_to_json(profile);
  start_tavrin();
  if (HasFatalFailure()) return;
  XSetInputFocus(x().get(), *window_, RevertToParent, CurrentTime);
  XSync(x().get(), False);
  std::this_thread::sleep_for(300ms);
  // Where wine's built-in face puts the Settings tab and the profile's "Load".
  const auto tavrin_at = e2e::window_origin(x().get(), *window_);
  e2e::click_screen(x().get(), tavrin_at.x + 156, tavrin_at.y + 92);
  std::this_thread::sleep_for(300ms);
  e2e::click_screen(x().get(), tavrin_at.x + 456, tavrin_at.y + 464);
  ASSERT_TRUE(program_->wait_for_stderr("status: Loaded profile \"Behind\"", 5s)) << program_->err();

  cover();
  if (HasFatalFailure()) return;
  const std::size_t from = send_target_->out().size();
  const std::size_t cover_clicks = count_clicks();
  x().tap_key(XK_F6);
  EXPECT_TRUE(program_->wait_for_stderr("status: Finished — 2 clicks", 10s)) << program_->err();
  read_sent(from, "mouse ", 6);
  const std::vector<std::string> click = {"mouse move plain 40 30 0x0", "mouse ldown plain 40 30 0x1",
                                          "mouse lup plain 40 30 0x0"};
  std::vector<std::string> twice = click;
  twice.insert(twice.end(), click.begin(), click.end());
  EXPECT_EQ(sent_lines(from, "mouse "), twice);
  expect_the_user_kept_everything(cover_clicks);
  close_tavrin();
  EXPECT_EQ(tavrin::config_from_json(read_file(config_dir_ / "config.json")), profile);
  EXPECT_EQ(close_target(), "none");
}

// ---- How a run starts and stops: hotkeys on the mouse's buttons, hold to
// click, a hotkey for each profile, and runs that end when the user moves the
// mouse.

// Tavrin with settings of the test's own and our window, which has the focus
// and the pointer: a press of the mouse's buttons reaches wine only over one of
// its windows. A run where the cursor is clicks our window, and so does a fixed
// point: wine answers GetCursorPos with (0, 0) for a while after a click on a
// window of another X client (docs/reliability.md, "Faults under wine").
class X11WineStartStop : public X11WineSettings {
 protected:
  // Starts Tavrin with `settings` in config.json and our window (where `place`
  // says), and expects the first status to be `ready`.
  void start_with(const tavrin::Config& settings, const std::string& ready, std::vector<std::string> place = {}) {
    write_settings(tavrin::config_to_json(settings));
    start_program_and_target(std::move(place));
    if (HasFatalFailure()) return;
    ASSERT_NE(program_->err().find("status: " + ready + "\n"), std::string::npos) << program_->err();
  }

  // A person's press of the mouse's button `button` in X's numbering (2 the
  // middle, 8 and 9 the side buttons, which wine makes XBUTTON1 and XBUTTON2),
  // long enough for several of the watcher's 8 ms polls.
  void tap_button(unsigned int button) {
    XTestFakeButtonEvent(x().get(), button, True, CurrentTime);
    XFlush(x().get());
    std::this_thread::sleep_for(60ms);
    XTestFakeButtonEvent(x().get(), button, False, CurrentTime);
    XFlush(x().get());
  }

  // Puts the key `sym` down, or lets it go, until the next call.
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(x().get(), XKeysymToKeycode(x().get(), sym), down ? True : False, CurrentTime);
    XFlush(x().get());
  }

  // The whole lines that our window has written so far and that start with
  // `prefix`.
  std::vector<std::string> target_says(const std::string& prefix) {
    target_->wait_for_stdout("\x01", 50ms);  // never written: reads what is there
    const std::string& out = target_->out();
    return target_lines(out.substr(0, out.rfind('\n') + 1), prefix);
  }

  // Reads our window's output for `span`, in 5 ms slices, and returns when
  // the last click came (as this test read it), if any came.
  std::optional<Clock::time_point> last_click_within(std::chrono::milliseconds span) {
    std::optional<Clock::time_point> last;
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      if (clicks_within(5ms) > 0) last = Clock::now();
    }
    return last;
  }

  // Where Tavrin's output ends, once what it has written so far is read: a
  // status looked for from here is one shown later.
  std::size_t status_mark() {
    program_->wait_for_stderr("\x01", 50ms);  // never written: reads what is there
    return program_->err().size();
  }

  // The count that ends the status line starting with `text` ("Stopped — 12
  // clicks": 12), once such a line shows whole in Tavrin's output at or
  // after `from`; absent when none did within `timeout`.
  std::optional<std::uint64_t> count_in_status(const std::string& text, std::size_t from = 0,
                                               std::chrono::milliseconds timeout = 5s) {
    const std::string line = "status: " + text;
    std::size_t at = std::string::npos;
    tavrin::poll_until(
        [&] {
          program_->wait_for_stderr("\x01", 20ms);  // never written: reads for 20 ms
          at = program_->err().find(line, from);
          return at != std::string::npos && program_->err().find('\n', at) != std::string::npos;
        },
        timeout, 0ms);
    if (at == std::string::npos || program_->err().find('\n', at) == std::string::npos) return std::nullopt;
    return std::stoull(program_->err().substr(at + line.size()));
  }
};

// A side button as the start/stop hotkey: its press starts a run where the
// pointer rests, the next press stops it, and the status counts every click
// that our window got. The presses reach our window too, as the side button's
// messages, and nothing stays down.
TEST_F(X11WineStartStop, ASideButtonStartsAndStopsARun) {
  struct Case {
    const char* key;
    const char* label;
    unsigned int button;  // X's
    const char* reached;  // what our window says of the press
  };
  const Case cases[] = {{"Mouse4", "Mouse 4", 8, "side 1 "}, {"Mouse5", "Mouse 5", 9, "side 2 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    tavrin::Config settings;
    settings.hotkey_toggle.key = c.key;
    start_with(settings, std::string("Ready — press ") + c.label + " to start/stop");
    if (HasFatalFailure()) return;
    EXPECT_EQ(clicks_within(300ms), 0) << "clicks before the hotkey";

    tap_button(c.button);
    const int during = clicks_within(1500ms);
    EXPECT_GE(during, 5) << program_->err();
    EXPECT_LE(during, 20);
    tap_button(c.button);
    const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ");
    ASSERT_TRUE(stopped) << program_->err();
    clicks_within(300ms);  // a click in flight when the stop came
    EXPECT_EQ(clicks_within(700ms), 0) << "clicks after the second press";
    EXPECT_EQ(*stopped, count_clicks()) << program_->err();
    EXPECT_EQ(target_says(c.reached).size(), 2U) << target_->out();
    EXPECT_EQ(close_both(), "none");
  }
}

// The middle button as the hotkey of a run that middle-clicks where the
// pointer rests. Ten clicks a second for three seconds do not stop it. At 400
// ms, the user's press half-way between two clicks (past the 150 ms in which
// the watcher takes the button for the run's own) stops it, and the status
// counts the run's clicks: our window got those and the user's two presses.
TEST_F(X11WineStartStop, AMiddleButtonHotkeyIsNotStoppedByItsRunsOwnMiddleClicks) {
  tavrin::Config settings;
  settings.button = tavrin::MouseButton::Middle;
  settings.hotkey_toggle.key = "MouseMiddle";
  {
    SCOPED_TRACE("every 100 ms");
    start_with(settings, "Ready — press Middle button to start/stop");
    if (HasFatalFailure()) return;
    tap_button(2);
    EXPECT_FALSE(program_->wait_for_stderr("status: Stopped", 3s)) << "the run stopped itself";
    EXPECT_GE(target_says("middle ").size(), 15U) << program_->err();
    close_both();
  }
  {
    SCOPED_TRACE("every 400 ms");
    settings.ms = 400;
    start_with(settings, "Ready — press Middle button to start/stop");
    if (HasFatalFailure()) return;
    tap_button(2);
    EXPECT_FALSE(program_->wait_for_stderr("status: Stopped", 2s)) << "the run stopped itself";
    const std::size_t seen = target_says("middle ").size();
    EXPECT_GE(seen, 4U) << program_->err();
    tavrin::poll_until([&] { return target_says("middle ").size() > seen; }, 2s, 0ms);
    std::this_thread::sleep_for(200ms);  // the run's own click is surely past
    tap_button(2);
    const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ");
    ASSERT_TRUE(stopped) << program_->err();
    target_->wait_for_stdout("\x01", 1s);  // a click in flight
    EXPECT_EQ(*stopped + 2, target_says("middle ").size()) << program_->err();
    EXPECT_EQ(close_both(), "none");
  }
}

// Hold to click with F6: clicks where the pointer rests while F6 is down, from
// the press on (the start delay is for runs started by a press), and none once
// it is up; twice. Prints how long after the release the last click came.
TEST_F(X11WineStartStop, HoldToClickClicksWhileTheHotkeyIsDownAndNotAfter) {
  tavrin::Config settings;
  settings.hotkey_mode = tavrin::HotkeyMode::Hold;
  settings.ms = 50;
  settings.start_delay_s = 3;
  start_with(settings, "Ready — hold F6 to click");
  if (HasFatalFailure()) return;
  EXPECT_EQ(clicks_within(300ms), 0) << "clicks before the hotkey";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("hold " + std::to_string(round));
    const std::size_t clicks_before = count_clicks();
    const std::size_t status_from = status_mark();
    key(XK_F6, true);
    const std::optional<Clock::time_point> last_held = last_click_within(1500ms);
    const std::size_t held = count_clicks() - clicks_before;
    key(XK_F6, false);
    const auto released = Clock::now();
    const std::optional<Clock::time_point> last_after = last_click_within(1000ms);
    EXPECT_GE(held, 10U) << program_->err();
    EXPECT_LE(held, 60U);
    const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ", status_from);
    ASSERT_TRUE(stopped) << program_->err();
    EXPECT_EQ(*stopped, count_clicks() - clicks_before) << program_->err();
    const std::optional<Clock::time_point> last = last_after ? last_after : last_held;
    ASSERT_TRUE(last);
    const auto after_release = std::chrono::duration_cast<std::chrono::milliseconds>(*last - released);
    std::cout << "hold " << round << ": " << held << " clicks while F6 was down 1.5 s, "
              << count_clicks() - clicks_before - held << " after its release; the last "
              << after_release.count() << " ms after the release\n";
    EXPECT_LT(after_release, 300ms) << "clicks went on after F6 was let go";
  }
  EXPECT_EQ(clicks_within(500ms), 0);
  EXPECT_EQ(close_both(), "none");
}

// A hotkey for each of two profiles, with a fixed point of its own on our
// window: F9 loads the first and starts it, F10 during that run stops it and
// starts the second, whose clicks land on its own point, and F10 again stops
// it with the second run's clicks counted.
TEST_F(X11WineStartStop, ProfileHotkeysStartSwitchAndStopTheirProfiles) {
  tavrin::Config one;
  one.target = tavrin::Target::Fixed;
  one.fixed_x = 840;  // our window spans 760 to 1079 and 240 to 559
  one.fixed_y = 320;
  tavrin::Config two = one;
  two.fixed_x = 1000;
  two.fixed_y = 480;
  fs::create_directories(config_dir_ / "profiles");
  std::ofstream(config_dir_ / "profiles" / "One.json", std::ios::binary) << tavrin::config_to_json(one);
  std::ofstream(config_dir_ / "profiles" / "Two.json", std::ios::binary) << tavrin::config_to_json(two);
  tavrin::Config settings;
  settings.profile_hotkeys = {{"One", tavrin::Hotkey{false, false, false, "F9"}},
                              {"Two", tavrin::Hotkey{false, false, false, "F10"}}};
  start_with(settings, "Ready — press F6 to start/stop");
  if (HasFatalFailure()) return;

  x().tap_key(XK_F9);
  EXPECT_GE(clicks_within(1000ms), 3) << program_->err();
  x().tap_key(XK_F10);
  EXPECT_GE(clicks_within(1000ms), 3) << program_->err();
  const std::size_t status_from = status_mark();
  x().tap_key(XK_F10);
  const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ", status_from);
  ASSERT_TRUE(stopped) << program_->err();
  clicks_within(300ms);  // a click in flight when the stop came
  EXPECT_EQ(clicks_within(700ms), 0) << "clicks after the second F10";

  const std::vector<std::string> clicks = target_says("click ");
  const auto first_of_two = std::find(clicks.begin(), clicks.end(), "click 1000 480");
  const auto at_one = std::count(clicks.begin(), first_of_two, "click 840 320");
  const auto at_two = std::count(first_of_two, clicks.end(), "click 1000 480");
  EXPECT_GE(at_one, 3);
  EXPECT_EQ(at_one, first_of_two - clicks.begin()) << "the first run clicked elsewhere: " << target_->out();
  EXPECT_EQ(at_two, clicks.end() - first_of_two) << "the second run clicked elsewhere: " << target_->out();
  EXPECT_EQ(*stopped, static_cast<std::uint64_t>(at_two)) << program_->err();
  close_both();
}

// Stop when I move the mouse: a run on a fixed point of our window goes on
// while the pointer stays where the run puts it, and ends when the user moves
// it 50 pixels away, with every click counted.
TEST_F(X11WineStartStop, MovingTheMouseAwayStopsARunOnAFixedPoint) {
  tavrin::Config settings;
  settings.target = tavrin::Target::Fixed;
  settings.fixed_x = 920;  // the middle of our window
  settings.fixed_y = 400;
  settings.stop_on_move = true;
  start_with(settings, "Ready — press F6 to start/stop");
  if (HasFatalFailure()) return;

  x().tap_key(XK_F6);
  EXPECT_GE(clicks_within(1500ms), 5) << program_->err();
  const std::size_t status_from = status_mark();
  EXPECT_EQ(program_->err().find("status: Stopped"), std::string::npos) << "the run stopped itself";
  XTestFakeMotionEvent(x().get(), DefaultScreen(x().get()), 970, 400, CurrentTime);
  XFlush(x().get());
  const std::optional<std::uint64_t> stopped = count_in_status("Stopped: you moved the mouse — ", status_from);
  ASSERT_TRUE(stopped) << program_->err();
  clicks_within(300ms);  // a click in flight when the stop came
  EXPECT_EQ(clicks_within(500ms), 0) << "clicks after the stop";
  EXPECT_EQ(*stopped, count_clicks()) << program_->err();
  EXPECT_EQ(close_both(), "none");
}

// A run's own moves never end it: one click every millisecond over four steps
// far apart goes on with Stop when I move the mouse (20 s, or
// e2e::move_run_length()), until F6 stops it. Prints the rate. The steps lie on the bare root window, below Tavrin's
// window and ours: over a wine window, wine takes the X events that the run's
// own moves cause there for moves of the mouse, late, and GetCursorPos then
// answers an earlier step's place for a moment (so it does to a program that
// only moves the pointer with SendInput), which would end the run.
TEST_F(X11WineStartStop, ARunsOwnMovesDoNotStopIt) {
  const std::vector<e2e::MonitorLayout::Point> corners = {{40, 700}, {1240, 1000}, {1240, 700}, {40, 1000}};
  tavrin::Config settings;
  settings.ms = 1;
  settings.target = tavrin::Target::Sequence;
  for (const auto& p : corners) {
    settings.steps.push_back({p.x, p.y, tavrin::MouseButton::Left, tavrin::ClickKind::Single, 0});
  }
  settings.stop_on_move = true;
  start_with(settings, "Ready — press F6 to start/stop");
  if (HasFatalFailure()) return;

  x().tap_key(XK_F6);
  ASSERT_TRUE(program_->wait_for_stderr("status: Running", 5s)) << program_->err();
  const std::size_t running_at = program_->err().find("status: Running");
  const auto started = Clock::now();
  const auto ended = [&] { return program_->err().find(" clicks\n", running_at) != std::string::npos; };
  tavrin::poll_until(
      [&] {
        program_->wait_for_stderr("\x01", 100ms);  // never written: reads for 100 ms
        return ended();
      },
      e2e::move_run_length(), 0ms);
  EXPECT_FALSE(ended()) << "the run ended itself: " << program_->err();
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

  const std::size_t status_from = status_mark();
  x().tap_key(XK_F6);
  const std::optional<std::uint64_t> stopped = count_in_status("Stopped — ", status_from);
  ASSERT_TRUE(stopped) << program_->err();
  std::cout << *stopped << " clicks in " << ran.count() << " ms: " << *stopped * 1000 / ran.count()
            << " a second\n";
  EXPECT_GE(*stopped, 200U);
  EXPECT_EQ(close_both(), "none");
}

}  // namespace
