// The Windows program under wine, on the X server that the test script starts,
// with the wine prefix that it prepares (WINEPREFIX, its server already up).
// Every case runs in that one prefix and starts from a settings folder removed
// beforehand; the suite holds the x_server lock, so they run one at a time.
#include "ui/e2e_support.h"

#include <algorithm>

#include "settings/config.h"
#include "settings/config_json.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

using Environment = std::map<std::string, std::optional<std::string>>;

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
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "needs a prepared wine prefix (WINEPREFIX)";
    ASSERT_NE(x_.get(), nullptr) << "cannot open the display";
    const auto roaming = roaming_app_data(prefix);
    ASSERT_TRUE(roaming) << "no user folder in " << prefix;
    settings_root_ = *roaming / "tavrin";
    config_dir_ = settings_root_ / "Tavrin" / "config";
    fs::remove_all(settings_root_);
  }

  void TearDown() override {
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

  static Environment wine_environment(const std::string& dlls_off = "") {
    std::string overrides = "mscoree,mshtml=";
    if (!dlls_off.empty()) overrides += ";" + dlls_off + "=";
    return Environment{
        {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", overrides}, {"TAVRIN_LOG_RENDERER", "1"}};
  }

  // Opens, checks the renderer, closes as a window manager would, and expects
  // a clean exit that saved the default settings and wrote no error log.
  void open_and_close(const std::string& dlls_off, const std::string& renderer) {
    Program program(under_wine(TAVRIN_WINDOWS_EXE), wine_environment(dlls_off));
    ASSERT_TRUE(program.wait_for_stderr("renderer: ", 60s)) << program.err();
    EXPECT_NE(program.err().find("renderer: " + renderer + " "), std::string::npos) << program.err();
    const auto window = x_.window_named("Tavrin", 10s);
    ASSERT_TRUE(window);
    EXPECT_FALSE(fs::exists(config_dir_ / "config.json")) << "written before any change";

    x_.close_window(*window);
    ASSERT_EQ(program.wait_exit(30s), 0) << program.err();
    EXPECT_EQ(read_file(config_dir_ / "config.json"), tavrin::config_to_json(tavrin::Config{}));
    EXPECT_FALSE(fs::exists(config_dir_ / "error.log"));
  }

  XServer x_;
  fs::path settings_root_;
  fs::path config_dir_;
};

TEST_F(X11Wine, VersionPrintsTheLineAndOpensNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"x", "--version"}}) {
    Program program(under_wine(TAVRIN_WINDOWS_EXE, args), wine_environment());
    ASSERT_EQ(program.wait_exit(60s), 0) << args[0];
    EXPECT_EQ(program.out(), "tavrin 1.0.0\n");
    EXPECT_EQ(program.err(), "");
    EXPECT_FALSE(fs::exists(settings_root_)) << "the settings folder was touched";
  }
}

// Started from a console (cmd in a terminal), the program, which has none of its
// own, writes to the console of the program that started it.
TEST_F(X11Wine, VersionReachesTheConsoleItWasStartedFrom) {
  std::string windows_path = "Z:" + std::string(TAVRIN_WINDOWS_EXE);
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
  Program program(under_wine(TAVRIN_WINDOWS_EXE), wine_environment("d3d11"));
  expect_only_the_drawn_window_shows(x_, maps, program, "opengl", 60s, 30s);
}

TEST_F(X11Wine, WithNeitherRendererExitsWithOneAndLogsBothFailures) {
  MapWatch maps;
  Program program(under_wine(TAVRIN_WINDOWS_EXE), wine_environment("d3d11,opengl32"));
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

  Program program(under_wine(TAVRIN_WINDOWS_EXE), wine_environment());
  ASSERT_TRUE(program.wait_for_stderr("renderer: ", 60s)) << program.err();
  const auto window = x_.window_named("Tavrin", 10s);
  ASSERT_TRUE(window);
  x_.close_window(*window);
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

  void start_program_and_target() {
    program_.emplace(under_wine(TAVRIN_WINDOWS_EXE), wine_environment());
    ASSERT_TRUE(program_->wait_for_stderr("renderer: ", 60s)) << program_->err();
    window_ = x_.window_named("Tavrin", 10s);
    ASSERT_TRUE(window_);

    start_target();
    std::this_thread::sleep_for(500ms);  // the watcher's first polls
  }

  // Starts our window, gives it the focus and rests the pointer on it.
  void start_target() {
    target_.emplace(under_wine(TAVRIN_CLICK_TARGET_EXE), wine_environment());
    ASSERT_TRUE(target_->wait_for_stdout("ready ", 60s)) << target_->err();
    ASSERT_TRUE(target_->wait_for_stdout("\n", 5s));
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::istringstream(target_->out().substr(6)) >> left >> top >> width >> height;
    ASSERT_GT(width, 0) << target_->out();
    const auto target_window = x_.window_named("Click target", 10s);
    ASSERT_TRUE(target_window);
    XSetInputFocus(x_.get(), *target_window, RevertToParent, CurrentTime);
    XWarpPointer(x_.get(), None, DefaultRootWindow(x_.get()), 0, 0, 0, 0, left + width / 2,
                 top + height / 2);
    XSync(x_.get(), False);
  }

  // The clicks that reach our window within `span`.
  int clicks_within(std::chrono::milliseconds span) {
    const std::size_t before = count_clicks();
    target_->wait_for_stdout("\x01", span);  // never written: reads for the whole span
    return static_cast<int>(count_clicks() - before);
  }

  std::size_t count_clicks() const {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = target_->out().find("click\n", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  }

  // Closes our window and returns what it found still held down.
  std::string close_target() {
    const auto target_window = x_.window_named("Click target", 5s);
    if (!target_window) return "no window";
    x_.close_window(*target_window);
    target_->wait_exit(30s);
    const std::string& out = target_->out();
    const auto at = out.find("held ");
    return at == std::string::npos ? "nothing said" : out.substr(at + 5, out.find('\n', at) - at - 5);
  }

  std::optional<Program> program_;
  std::optional<Window> window_;
  std::optional<Program> target_;
};

TEST_F(X11WineRun, F6StartsAndStopsARunWhoseClicksReachAWineWindow) {
  expect_f6_starts_and_stops_a_run(x_, [&](auto span) { return clicks_within(span); });
  EXPECT_EQ(close_target(), "none");

  x_.close_window(*window_);
  EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
}

// A run that holds the left button or the space bar for a minute, ended in
// the middle of the hold by F6 or by closing the window: afterwards Windows
// (wine) reports neither held down. (A letter would go out as a character,
// which no virtual key's state shows.)
TEST_F(X11WineRun, EndingARunDuringAHeldClickOrKeyLeavesNothingDown) {
  ASSERT_EQ(close_target(), "none");
  x_.close_window(*window_);
  ASSERT_EQ(program_->wait_exit(30s), 0) << program_->err();
  for (const bool key : {false, true}) {
    for (const bool close : {false, true}) {
      SCOPED_TRACE(std::string(key ? "held space bar, " : "held click, ") + (close ? "window closed" : "F6"));
      fs::create_directories(config_dir_);
      std::ofstream(config_dir_ / "config.json", std::ios::binary | std::ios::trunc)
          << (key ? R"({"action": "Key", "key": "Space", "hold_ms": 60000})" : R"({"hold_ms": 60000})");
      start_program_and_target();
      if (HasFatalFailure()) return;

      x_.tap_key(XK_F6);
      if (key) {
        std::this_thread::sleep_for(1s);  // well into the hold
      } else {
        ASSERT_TRUE(target_->wait_for_stdout("click\n", 5s)) << "the run pressed nothing";
        std::this_thread::sleep_for(500ms);
      }
      if (close) {
        // Our window goes first (it says what is held: the hold goes on), as
        // wine answered the close box of a window that was not active only
        // now and then; a new one then sees what wine holds down.
        EXPECT_EQ(close_target(), key ? "space" : "left");
        x_.close_window(*window_);
        EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
        start_target();
      } else {
        x_.tap_key(XK_F6);
        std::this_thread::sleep_for(500ms);
      }
      EXPECT_EQ(close_target(), "none");
      if (!close) {
        x_.close_window(*window_);
        EXPECT_EQ(program_->wait_exit(30s), 0) << program_->err();
      }
    }
  }
}

// A log-off or shut-down: wine's session end sends every window
// WM_QUERYENDSESSION and WM_ENDSESSION, as Windows does.
TEST_F(X11WineRun, EndOfTheSessionStopsTheRunAndSavesTheSettings) {
  x_.tap_key(XK_F6);
  ASSERT_GE(clicks_within(800ms), 2) << "F6 started no run";

  ASSERT_FALSE(fs::exists(config_dir_ / "config.json")) << "written before any change";

  // Like Windows, wine ends each program once it has answered WM_ENDSESSION, so
  // whatever closing needs must be done by then.
  Program end_session({"wine", "wineboot", "--end-session"}, Environment{{"WINEDEBUG", "-all"}});
  end_session.wait_exit(60s);
  ASSERT_TRUE(program_->wait_exit(30s)) << "still running after the session ended";
  EXPECT_EQ(read_file(config_dir_ / "config.json"), tavrin::config_to_json(tavrin::Config{}));

  // The session's end took our window too; a new one sees what wine holds down.
  start_target();
  EXPECT_EQ(clicks_within(500ms), 0) << "clicks after the session ended";
  EXPECT_EQ(close_target(), "none");
}

}  // namespace
